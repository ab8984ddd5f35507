/* Fields that are whole numbers, and fields that only look like them, keep
   their texts whatever the program does with them next. */
parse value '7 0 42 9999 12345 123456789 1234567890 007 -5 +3 1.0 12e1' with f.1 f.2 f.3 f.4 f.5 f.6 f.7 f.8 f.9 f.10 f.11 f.12
do i = 1 to 12
  v = f.i
  say right(v, 10) length(v) datatype(v, 'W') (v == f.i) (v || '|') v + 1 c2x(v)
end
/* A long text first, then a number in the same variable, then text again. */
parse value 'abcdefghijklmnop' with x
parse value '31' with x
say x x * 2 (x == '31') reverse(x)
parse value '987654321 tail' with x rest
say x x + 1 substr(x, 2, 3) rest
parse value 'words again' with x
say x
/* Numbers as stem tails and as loop bounds. */
s. = '-'
parse value '3 10' with k n
s.k = 'three'; s.3 = s.3 'again'
say s.3 s.k s.03
total = 0
do j = 1 to n; total = total + j; end
say total
/* Low precision rounds the field as it rounds the same text. */
numeric digits 3
parse value '12345 999' with big small
say big + 0 small + 0 big
numeric digits
/* VALUE assigns a text the same way. */
call value 'q', '0450'
call value 'r', '450'
say q r (q = r) (q == r) q + r
/* Negative fields. */
parse value '-42 -0 -007 -123456789 -1234567890 -12345' with n1 n2 n3 n4 n5 n6
say n1 + 1 n2 + 1 n3 + 1 n4 - 1 n5 - 1 n6 * 2
say n1 || n2 || n3 (n2 == '-0') length(n4) datatype(n2, 'W') datatype(n5, 'W') reverse(n6)
