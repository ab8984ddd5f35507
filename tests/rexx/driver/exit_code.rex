/* The program's EXIT value is the command's exit status. */
say 'before exit'
exit 3
say 'after exit'
