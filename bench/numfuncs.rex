/* numeric built-ins: FORMAT, ABS, MAX, MIN, SIGN, TRUNC, and QUEUED in a loop */
tot = 0
do i = 1 to 20000
  x = i / 7
  f = format(x, 6, 2)
  queue f
  if queued() > 10 then do while queued() > 0; parse pull y; tot = tot + length(y); end
  g = format(i, 8)
  tot = tot + length(g) + datatype(f, 'N') + abs(-i) + max(i, 3, 7) + min(i, 5) + sign(x) + trunc(x, 1)
end
say tot
