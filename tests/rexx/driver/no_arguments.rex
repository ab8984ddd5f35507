/* No arguments: the program gets none, not one empty argument. */
say arg() arg(1, 'E') '['arg(1)']'
