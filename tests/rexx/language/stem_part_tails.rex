/* Tails of two or more parts reach the same element however the parts are
   written, fall back to the stem's default, give the derived name when
   nothing has a value, and keep long tails and tracing on their full path. */
i = 2; j = 10; name = 'Ann'; neg = -4; e = ''
a.i.j = 'x'
say a.2.10 a.i.10 a.2.j
a.i.name = 'rec'
k = 'Ann'; say a.2.Ann a.i.k a.2.ANN
a.neg.e = 'odd'
t = '-4.'; say a.neg. a.t
say a.i.nosuch a.unset.j
signal on novalue
b. = 'dflt'; say b.i.j b.i.name
b.i.j = 'set'; say b.2.10 b.i.j
g.i.j = 'gone'; drop g.i.j
say symbol('g.i.j') symbol('g.2.10')
/* a tail longer than the short buffer */
long = copies('q', 120); a.long.i = 'far'
say a.long.2 length(long)
/* the element changes with its parts in one clause run many times */
do r = 1 to 3; do c = 1 to 2; m.r.c = r * 10 + c; end; end
s = 0; do r = 1 to 3; do c = 1 to 2; s = s + m.r.c; end; end
say s m.3.2
/* through EXPOSE, and the stem seen by the caller */
call fill 5
say f.5.name f.5.1 symbol('f.6.name')
drop f.
say symbol('f.5.name')
trace i
say a.i.j
trace o
say c.i.j
exit
fill: procedure expose f.
  arg n
  name = 'Ann'
  f.n.name = 'in' n; f.n.1 = 'one'
  return
novalue:
  say 'NOVALUE' condition('D') 'line' sigl
  exit
