/* Recursive functions: Fibonacci, Ackermann, tree depth, gcd */
say fib(21)
a = 0
do i = 1 to 40
  a = a + ack(2, 40)
end
say a
total = 0
do i = 1 to 3000
  total = total + gcd(i * 91, 2023 + i)
end
say total
say hanoi(15, 'A', 'C', 'B')
exit
fib: procedure
  parse arg n
  if n < 2 then return n
  return fib(n - 1) + fib(n - 2)
ack: procedure
  arg m, n
  if m = 0 then return n + 1
  if n = 0 then return ack(m - 1, 1)
  return ack(m - 1, ack(m, n - 1))
gcd: procedure
  arg a, b
  if b = 0 then return a
  return gcd(b, a // b)
hanoi: procedure
  arg n, from, to, via
  if n = 0 then return 0
  return hanoi(n - 1, from, via, to) + 1 + hanoi(n - 1, via, to, from)
