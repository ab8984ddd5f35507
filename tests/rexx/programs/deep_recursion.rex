/* Deep recursion: the Ackermann function, and a sum taken 9,000 levels down. */
say 'A(2,3) =' ack(2, 3)
say 'A(3,8) =' ack(3, 8)
say 'sum 1..9000 =' sum(9000)
exit

ack: procedure
  parse arg m, n
  if m = 0 then return n + 1
  if n = 0 then return ack(m - 1, 1)
  return ack(m - 1, ack(m, n - 1))

sum: procedure
  parse arg n
  if n = 0 then return 0
  return n + sum(n - 1)
