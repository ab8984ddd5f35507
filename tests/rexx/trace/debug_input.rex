/* Input typed at a pause runs without tracing, conditions or RC (a routine
   it calls is traced and pauses as usual). An error in it, also inside that
   routine or an INTERPRET it starts, is reported and the same pause prompts
   again; SIGNAL ON SYNTAX does not take it. */
signal on syntax
x = 1
say 'x' x
say 'rc is set:' symbol('RC')
exit

fails:
  y = 1 + 'a'
  return

syntax:
  say 'not reached'
