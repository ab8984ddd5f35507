/* Numbers passed to a routine and taken apart by PARSE ARG: the values and
   the traced assignments are those of their texts. */
say fact(5) sum(3, -40) half(1234567890 * 1)
trace r
x = twice(21, 7)
trace o
exit
fact: procedure
  parse arg n
  if n < 2 then return 1
  return n * fact(n - 1)
sum: procedure
  arg a, b
  return a + b length(b)
half: procedure
  parse arg h
  return h / 2 length(h)
twice: procedure
  parse arg p, q .
  return p * 2 + q
