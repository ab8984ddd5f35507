/* A number assigned back to the variable it came from: simple and compound
   targets, operands that borrow the target, copies that must keep the old
   value, and an error that must leave the target as it was */
numeric digits 12
t = 0.5
do 5; t = t + 1.25; end
say 't' t
s.1 = 10.125
do i = 1 to 3; s.1 = s.1 * 1.5; end
say 's.1' s.1
x = 123.456
x = x * x
say 'x' x
y = x / 7; y = y - y / 3
say 'y' y
a.1 = 2.5; b = a.1; keep.1 = a.1
a.1 = a.1 + 1
say 'a.1' a.1 'b' b 'keep.1' keep.1
k = 'k'; c.k = 1234567.891; c.k = c.k // 1000; say 'c.k' c.k
big = 123456789012; big = big % 1000; say 'big' big
n = 1.0625; n = n ** 3; say 'n' n
w = 99.95; w = -w; w = abs(w); say 'w' w
z = 7.25
call bump z
say 'z' z
long = copies('9', 60); long = long / 3; say 'long' long
q = 1.5
signal on syntax
q = q / 0
exit
syntax:
  say 'q' q 'after error' rc
  exit

bump: procedure expose z
  z = z + arg(1)
  z = z + arg(1)
  say 'arg' arg(1) 'z' z
  return
