/* Sums, means and variance of non-integer amounts, totals past nine digits */
numeric digits 12
total = 0; sumsq = 0; n = 0; big = 0
do i = 1 to 360000
  amount = (i * 37 // 1000) / 8 + 0.25
  total = total + amount
  sumsq = sumsq + amount * amount
  big = big + i * 1234567
  n = n + 1
end
mean = total / n
variance = sumsq / n - mean * mean
say 'n' n 'total' total 'big' big
say 'mean' format(mean, , 4) 'variance' format(variance, , 4)
say 'stddev' format(sqrt(variance), , 6)
exit

sqrt: procedure
  parse arg x
  if x = 0 then return 0
  r = x / 2
  do 30
    r = (r + x / r) / 2
  end
  return r
