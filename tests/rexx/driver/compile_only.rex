/* With /T the program is compiled but not run. */
say 'this line must not run'
exit 9
