/* Conversions: roman numerals both ways, hexadecimal, binary and characters */
sum = 0
do n = 1 to 12000
  r = roman(n)
  back = unroman(r)
  if back <> n then say 'mismatch' n r back
  h = d2x(n * 37); b = x2b(h); c = c2x(d2c(n // 256))
  sum = sum + x2d(h) + length(b) + x2d(c)
end
say 'sum' sum roman(3999) roman(1994)
exit
roman: procedure
  parse arg n
  vals = '1000 900 500 400 100 90 50 40 10 9 5 4 1'
  syms = 'M CM D CD C XC L XL X IX V IV I'
  out = ''
  do k = 1 to words(vals)
    v = word(vals, k)
    do while n >= v
      out = out || word(syms, k)
      n = n - v
    end
  end
  return out
unroman: procedure
  parse upper arg s
  map = 'I1 V5 X10 L50 C100 D500 M1000'
  total = 0; prev = 0
  do k = length(s) to 1 by -1
    ch = substr(s, k, 1)
    p = pos(' 'ch, ' 'map)
    v = word(substr(map, p), 1); v = substr(v, 2)
    if v < prev then total = total - v
    else do; total = total + v; prev = v; end
  end
  return total
