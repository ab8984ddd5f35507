/* Tails whose parts are whole numbers: the same element whichever way its
   name is made, the text forms that are other tails, and elements that
   stay right as the stem is reset, dropped and exposed. */
i = 1; j = 2; k = 3
a.i.j = 'num'
t = '1.2'; say a.t value('A.1.2') a.1.2
/* elements made by text, then read by numbers */
x.t = 'text'; call value 'X.2.1', 'val'
say x.i.j x.j.i
/* forms that look alike but are other tails */
z = '01'; n = -1; f = 1.0; w = ' 1'
a.z.j = 'lead'; a.n.j = 'neg'; a.f.j = 'frac'; a.w.j = 'blank'
say a.i.j '|' a.z.j '|' a.n.j '|' a.f.j '|' a.w.j '|' a.01.2 a.1.0.2
/* three parts, and parts too large for a packed key */
b.i.j.k = 'three'; big = 2097152; huge = 999999999
b.big.j.k = 'big3'; b.huge.huge = 'huge2'
say b.1.2.3 b.2097152.2.3 b.999999999.999999999 b.i.j
/* counters kept in place */
cnt. = 0
do 3; do r = 1 to 2; do c = 1 to 2; cnt.r.c = cnt.r.c + 1; end; end; end
say cnt.1.1 cnt.2.2
cnt. = 7
say cnt.1.1 cnt.2.2
cnt.2.2 = cnt.2.2 + 5
say cnt.1.1 cnt.2.2
drop cnt.2.2
say symbol('cnt.2.2') cnt.2.2
drop cnt.
say symbol('cnt.1.1') cnt.1.1
/* a level that exposes one element, and one that exposes the stem */
g.1.2 = 'before'
call one
say g.1.2 g.2.1
call whole
say g.i.j g.2.1 g.j.k
exit
one: procedure expose g.1.2
  i = 1; j = 2
  say g.i.j
  g.i.j = 'after'; g.j.i = 'local'
  return
whole: procedure expose g.
  do r = 1 to 3; do c = 1 to 3; g.r.c = r || c; end; end
  return
