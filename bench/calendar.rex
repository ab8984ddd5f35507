/* DATE and TIME in a loop: formats, fields taken apart, elapsed time */
total = 0
call time 'R'
do i = 1 to 100000
  s = date('S')
  total = total + (substr(s, 5, 2) <= 12) + (length(date('W')) > 5)
  parse value time('N') with h ':' m ':' sec
  total = total + (h < 24) + (m < 60) + (date('B') > 700000)
  u = date('U'); e = date('E'); n = date()
  total = total + (words(n) = 3) + (time('S') <= 86400) + (time('E') >= 0)
  t = time('L')
end
say total
