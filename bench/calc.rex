/* A small calculator: formulas read from a list, evaluated with INTERPRET
   for changing values, and one computed formula a round */
list = 'a + b * 2;(a - b) % 4;a * a - b * b;max(a, b, c) - min(a, b, c);' ||,
       '(a + b + c) / 4;a // 7 + b // 5;abs(b - c) * 2;length(a * b) + c;' ||,
       'a ** 2 + b;format(a / 8, , 2);(a > b) + (b > c) * 2;c - (a + b) % 3'
n = 0
do while list <> ''
  parse var list f ';' list
  n = n + 1
  formula.n = f
end
total = 0
checks = 0
do round = 1 to 20000
  a = round // 97 + 1
  b = round // 13 + 2
  c = round // 31 + 5
  do k = 1 to n
    interpret 'r =' formula.k
    total = total + r
  end
  interpret 'r =' a '*' b '+' round
  checks = checks + r
end
say n total checks
