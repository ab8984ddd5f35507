/* SIGNAL ON and CALL ON with RC, SIGL and CONDITION(). */
signal on syntax
interpret 'x = 1 +'
say 'not reached'
exit

syntax:
  say 'syntax rc' rc 'line' sigl condition('c')
  call on error
  'exit 3'
  say 'after the command rc' rc
  signal on novalue
  say undefined_variable
  exit

error:
  say 'error trap at line' sigl 'rc' rc
  return

novalue:
  say 'novalue' condition('D') condition('I')
  say f()
  exit

f: return
