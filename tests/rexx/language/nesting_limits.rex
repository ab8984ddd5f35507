/* Nesting without end stops with "Control stack full", which SYNTAX traps;
   the levels and INTERPRET blocks it gave back can be used again. */
signal on syntax

n = 0
call deeper
first = n
n = 0
call deeper
say 'calls:' caught (first > 1000) (n = first)

m = 0
call nest
first = m
m = 0
call nest
say 'interprets:' caught (first > 1000) (m = first)

k = 0
call via
first = k
k = 0
call via
say 'calls from interpret:' caught (first > 1000) (k = first)
exit

deeper:
  n = n + 1
  call deeper
  return

nest:
  s = 'm = m + 1; interpret s'
  interpret s
  return

via:
  k = k + 1
  interpret 'call via'
  return

syntax:
  caught = rc errortext(rc)
  return
