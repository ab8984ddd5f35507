/* Stems, compound variables, DROP, PROCEDURE and EXPOSE. */
a. = 0
say a.7
drop a.
say a.7
i = 3
b.i = 'three'
say b.3 b.i b.4
call p
say a.1 a.2
list = 'x y'
x = 1; y = 2
drop (list)
say symbol('x') symbol('y') symbol('list')
n = 5
call q
say n m
exit

p: procedure expose a.
  a.1 = 'one'
  a.2 = 'two'
  return

q: procedure
  say symbol('n')
  m = 1
  return
