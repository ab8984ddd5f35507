/* Recursive functions: Fibonacci, Ackermann and a greatest-common-divisor sum */
say 'fib(23) =' fib(23)
say 'ack(2,300) =' ack(2, 300)
say 'gcd sum =' gcdsum(2000)
exit
fib: procedure
  parse arg n
  if n < 2 then return n
  return fib(n - 1) + fib(n - 2)
ack: procedure
  parse arg m, n
  if m = 0 then return n + 1
  if n = 0 then return ack(m - 1, 1)
  return ack(m - 1, ack(m, n - 1))
gcdsum: procedure
  parse arg k
  s = 0
  do i = 1 to k
    s = s + gcd(i, 3600)
  end
  return s
gcd: procedure
  parse arg a, b
  if b = 0 then return a
  return gcd(b, a // b)
