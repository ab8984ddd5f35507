/* SAY, the default output stream and the same output opened by its file
   name keep the order of the program, whatever standard output is. */
say 'one'
call lineout '/dev/stdout', 'two'
call charout , 'three' || '0a'x
call charout '/dev/stdout', 'four' || '0a'x
say 'five'
call lineout , 'six'
call lineout '/dev/stdout', 'seven'
