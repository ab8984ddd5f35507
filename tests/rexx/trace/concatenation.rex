/* Chains of concatenations under TRACE I and R: every intermediate result
   in order, also where the chain appends to the variable it goes back into. */
v = 'abcdefgh'
j = 7
call chains 'I'
call chains 'R'
exit

chains:
  trace value arg(1)
  v = v || 'x' || j
  v = v'ab'j','
  v = v 'c' || length(v)
  w = 'p' || j || 'q' || v
  v ||= 'z'
  say v w
  trace off
  return
