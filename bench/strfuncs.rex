/* The everyday string built-ins on one line of text: WORD, LENGTH, POS,
   WORDS, LEFT and RIGHT with padding, SUBSTR, STRIP, TRANSLATE, VERIFY,
   DATATYPE, D2X, X2D, C2X, FORMAT */
line = 'The quick brown fox jumps over the lazy dog again and again'
n = 0; acc = ''
do i = 1 to 40000
  w = word(line, i // 12 + 1)
  n = n + length(w) + pos('o', line, i // 20 + 1) + words(line)
  acc = left(w, 6, '.') || right(i, 6) || substr(line, i // 30 + 1, 5)
  s = strip('  'w'  ')
  t = translate(w, 'abc', 'xyz')
  v = verify(w, 'abcdefghijklmnopqrstuvwxyz')
  if datatype(i, 'W') then n = n + 1
  h = d2x(i); n = n + x2d(h) - i + length(c2x(w))
  f = format(i / 3, 6, 2)
  sub = substr(line, 5, 10)
  p = pos('fox', line)
end
say n acc s t v h f sub p
