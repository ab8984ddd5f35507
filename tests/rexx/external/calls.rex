/* An external routine found as a program file in the caller's directory
   runs nested: it gets its own arguments and variables, and its RETURN
   value is the caller's result. */
x = 'caller'
call sub 'one', , 'three'
say 'CALL result:' result
say 'function result:' sub('a', 'b')
say 'caller x still' x
say 'quoted name:' 'sub'()
