/* 1000 digits of pi by Machin's formula: pi = 16 atan(1/5) - 4 atan(1/239). */
numeric digits 1010
pi = 16 * arctan_inverse(5) - 4 * arctan_inverse(239)
numeric digits 1000
say left(pi + 0, 50) '...' right(pi + 0, 20)
exit

arctan_inverse: procedure
  parse arg x
  x2 = x * x
  term = 1 / x
  sum = term
  k = 1
  sign = -1
  epsilon = 1E-1008
  do forever
    term = term / x2
    k = k + 2
    delta = term / k
    if delta < epsilon then leave
    sum = sum + sign * delta
    sign = -sign
  end
  return sum
