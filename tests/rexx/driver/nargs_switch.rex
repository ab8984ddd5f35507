/* /NARGS is a run switch: it is taken off and the program sees no argument. */
say arg()
