/* One-part tails of every kind reach the same element however they are
   written: integer values, their texts, texts that only look numeric, and
   the stem's default for tails never set. */
k = 7; t = '7'; z = '007'; m = -3; e = ''; s = 'Key x'
a.k = 'seven'
say a.7 a.t
a.z = 'zero-seven'
say a.7 a.z a.007
a.m = 'minus'
mt = "-3"; say a.m a.mt
a.e = 'empty'
say a..
a.s = 'spaced'
say a.s
big = 123456789012
a.big = 'big'; w = '123456789012'
say a.w
say a.nosuch a.unset_tail
drop a.k
say a.7 a.t
b. = 'dflt'
say b.k b.s
b.k = 1; b.s = 2
say b.7 b.t b.s
/* an element set through an exposed stem is the caller's */
call set 'Key x', 'from-sub'
say a.s
/* tail values changing between uses of the same clause */
do i = 1 to 3
  key = 'w'i'x'
  c.key = i * i
end
key = 'w2x'; say c.key c.w3x
n = 0
do i = 1 to 3; key = 'w'i'x'; n = n + c.key; end
say n
exit
set: procedure expose a.
  parse arg name, v
  a.name = v
  return
