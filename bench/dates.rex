/* Date arithmetic: conversions between day numbers and dates, weekday counts */
base = date('B', '20000101', 'S')
count. = 0
do d = 0 to 600000 by 3
  s = date('S', base + d, 'B')
  w = date('W', s, 'S')
  count.w = count.w + 1
  parse var s y 5 m 7 dd
  if dd = '13' & w = 'Friday' then say 'Friday 13th:' date('N', s, 'S')
end
do i = 1 to 7
  w = date('W', base + i, 'B')
  say left(w, 10) count.w
end
t = time('S'); say 'ok' datatype(t, 'W')
