/* text processing: SPACE, TRANSLATE with tables, STRIP with options, OVERLAY,
   INSERT, CENTER, WORDPOS, DELWORD, CHANGESTR, COUNTSTR and others on one line */
line = 'the quick brown fox jumps over the lazy dog while  the  cat sleeps'
tot = 0; out = ''
do i = 1 to 20000
  s = space(line)
  t = translate(s, 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz')
  u = strip('  'line'  ', 'T')
  v = overlay('XY', s, 5)
  w = insert('--', s, 10)
  c = center(word(s, 3), 12, '*')
  r = reverse(subword(s, 2, 3))
  p = wordpos('lazy dog', s)
  k = copies('ab', 3)
  x = strip(right(i, 8, '0'), 'L', '0')
  d = delword(s, 2, 2)
  l = wordlength(s, 4) + wordindex(s, 5)
  q = changestr('the', s, 'a')
  n = countstr('the', s)
  ds = delstr(s, 3, 4)
  z = left(s, 5)'|'right(s, 5)
  tot = tot + p + n + l + length(q) + length(ds)
end
say tot c r x d z
