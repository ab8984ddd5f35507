/* Variables a PROCEDURE level makes go with it, and the caller's variables of
   the same names are found again after it, however deep the calls nest,
   whatever INTERPRET added at the level, and through calls without
   PROCEDURE in between. */
n = 'caller'; x = 5; k = 'keep'
say depth(300) n x k
do r = 1 to 3
  say made(r) n x symbol('z' || r)
end
call shared
say n x y
say twice(4) n
/* EXPOSE of names the caller has just used, has never used, and has
   itself exposed, through a call without PROCEDURE and for a stem */
v = 1; s.1 = 'one'
call chain
say v w s.1 s.2
exit
chain:
  call outer
  return
outer: procedure expose v s.
  v = v + 1
  call nested
  w = 'outer-only'
  return
nested: procedure expose v w s.
  v = v * 10; w = 'nested'; s.2 = s.1 'two'
  return
depth: procedure
  parse arg n
  if n = 0 then return 0
  x = n * 2
  return depth(n - 1) + (x = n * 2)
made: procedure
  arg i
  interpret 'z'i '= i * 10; n = z'i '+ 1'
  return n
shared:
  y = inner(2)
  return
inner: procedure expose x
  parse arg n
  x = x + n
  return n + 100
twice: procedure
  parse arg n
  call shared2 n
  return n result
shared2:
  n = arg(1) * 2
  return n
