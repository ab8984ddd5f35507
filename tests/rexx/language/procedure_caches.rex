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
exit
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
