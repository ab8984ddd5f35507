/* The command's arguments arrive joined by blanks as one argument. */
parse arg all
say arg() '['all']'
say arg(1) = all
