/* Interpreted text over several lines: each clause is traced and reported
   with its own text, numbered from the INTERPRET clause's line on. */
nl = '0a'x
trace r
interpret 'a = 1' || nl || 'b = 2' || nl || nl || 'c = a + b'
trace o
interpret 'call here' || nl || 'call here'
interpret 'x = 1' || nl || 'y = x + "one"'
exit
here: say 'called from line' sigl; return
