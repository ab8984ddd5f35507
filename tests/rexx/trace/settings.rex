/* TRACE settings: the TRACE built-in shows and sets them, an invalid one is
   an error that keeps the old setting, a negative count suppresses traced
   clauses, and interpreted code is traced with its own text. */
say 'start' trace()
trace e
call try 'x'
call try '#r'
say 'kept' trace()
say 'was' trace('!c') 'now' trace()
say 'was' trace('$r') 'now' trace()
say 'discarded'
say 'was' trace('o') 'now' trace()
say 'was' trace('Results') 'now' trace('off')
call try_builtin ''
call try_builtin 'q'
say 'after' trace()

trace r
trace -2
say 'one'
say 'two'
say 'three'
interpret 'a = 1;' 'b = a +' 1
trace
say 'back to' trace()
exit

try:
  signal on syntax name bad_setting
  trace value arg(1)
  say 'not reached'
  return
bad_setting:
  say 'trace' arg(1) 'is error' rc
  return

try_builtin:
  signal on syntax name bad_builtin
  call trace arg(1)
  say 'not reached'
  return
bad_builtin:
  say 'trace(' || arg(1) || ') is error' rc
  return
