/* Date and time conversions in a loop: day numbers to sorted dates and
   back, weekdays, American dates to day-month-year, times of day between
   their forms */
base = date('B', '20240101', 'S')
n = 0; wk. = 0
do d = 0 to 39999
  s = date('S', base + d // 3000, 'B')
  w = date('W', s, 'S')
  wk.w = wk.w + 1
  b = date('B', s, 'S')
  if b \= base + d // 3000 then say 'mismatch' d
  if d // 7 = 0 then do
    u = date('U', s, 'S'); n = n + length(date('N', u, 'U'))
  end
end
mon = 'Monday'; sun = 'Sunday'
say wk.mon wk.sun n
t = 0
do i = 0 to 19999
  x = time('N', i*4 // 86400, 'S')
  t = t + time('S', x) + time('M', x, 'N')
  c = time('C', x)
end
say t c
