/* Short non-integers used again after something else gave the variable its
   text: PARSE, concatenation, the variable pool, built-ins, another DIGITS */
a = 1.5; b = -2.25; c = a * b
say 'made' c (c + 0.05) (a - 0.5) (b / 4)
parse value c '0.75' with d e
say 'parse' d (d * 2) e (e + e)
parse var c x '.' y
say 'pieces' x y (x + 1) ('.'y * 10)
f = a || '5'; g = '-' || 0.5 ; h = substr(a, 1, 2)'25'
say 'joined' f (f + 1) g (g * 3) h (h - 1)
call value 'v', reverse('5.2'); say 'pool' v (v + 0.1) value('c') (value('c') * 1)
r = translate('1.5', '9', '1'); say 'bif' r (r + 1) (strip(' 2.5 ') * 2) (word('x 7.5', 2) / 3)
numeric digits 2
say 'digits 2' a (a + 0.04) c (c + 0) (c * 1.1) (b > -2.3) (0.05 + 9.99)
numeric digits 1
say 'digits 1' (a + 0) (b + 0) (9.5 + 0) (0.05 * 3) (1.5 = 2)
numeric digits 9
numeric form engineering
say 'eng' (1e-9 * 1.5) (1.5e5 / 1) (c ** 2)
numeric form scientific
s = 0; do i = 1 to 5; s = s + 0.25 * i; t.i = s; end
say 'loop' s t.2 (t.2 + t.3) (t.4 / t.1)
do i = 1 to 3; w = i'.5'; say 'built' w (w * 2) (w = i + 0.5); end
/* results within an expression give their storage to the next result */
p = 1234.5678; q = -0.0625
say 'chain' ((p + q) * (p - q)) (q * (p + 1) / 3) ((p * p) - (q * q) + 1) ((copies('7', 30) + 1) / 7 + 0.5)
numeric digits 20
say 'chain 20' ((p + q) * (p - q) / 7) (1 / (p * q) - p)
