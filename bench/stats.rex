/* Statistics over a table of readings: per-column sums, means, minimum and
   maximum, variance and standard deviation, a running total past nine digits,
   a report laid out with FORMAT and TRUNC */
cols = 'north south east west'
ncol = words(cols)
rows = 25000
seed = 4711
do r = 1 to rows
  do c = 1 to ncol
    seed = (seed * 3877 + 29573) // 139968
    t.r.c = seed / 40 - 250.5 + c * 0.75
  end
end
do c = 1 to ncol
  sum.c = 0; sq.c = 0; lo.c = t.1.c; hi.c = t.1.c
end
grand = 0
do r = 1 to rows
  do c = 1 to ncol
    x = t.r.c
    sum.c = sum.c + x
    sq.c = sq.c + x * x
    if x < lo.c then lo.c = x
    if x > hi.c then hi.c = x
    grand = grand + trunc(abs(x) * 1000)
  end
end
say left('column', 8) right('sum', 14) right('mean', 10) right('min', 9),
    right('max', 9) right('stddev', 10)
do c = 1 to ncol
  mean = sum.c / rows
  var = sq.c / rows - mean * mean
  say left(word(cols, c), 8) format(sum.c, 10, 2) format(mean, 6, 4),
      format(lo.c, 5, 2) format(hi.c, 5, 2) format(sqrt(var), 6, 4)
end
/* weighted moving average of the first column, every 2500th row shown */
avg = t.1.1
do r = 2 to rows
  avg = avg * 0.9 + t.r.1 * 0.1
  if r // 2500 = 0 then say right(r, 6) format(avg, 5, 3) format(avg, , 2, 2, 0)
end
say 'grand' grand 'per row' format(grand / rows, , 3)
exit

sqrt: procedure
  parse arg x
  if x <= 0 then return 0
  r = x / 2
  do 40
    r = (r + x / r) / 2
  end
  return r
