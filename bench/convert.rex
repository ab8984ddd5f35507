/* Conversions between hexadecimal, binary, decimal and characters */
total = 0; s = ''
do i = 1 to 150000
  h = d2x(i)
  b = x2b(h)
  c = d2c(i // 256)
  total = total + x2d(h) + length(b) + c2d(c) + x2d(b2x(b))
  if i // 15000 = 0 then s = s c2x('ab' || i)
end
say total s
say d2x(1234567, 8) d2x(-1, 4) x2d('FFFF', 4) c2d('ffff'x)
