/* Tails of every short length that differ in one byte only (a letter, a
   NUL, the last byte or the first) are distinct variables, through the
   growth of their stem's table and beside its array of numbered tails. */
made = 0
do len = 1 to 12
  do b = 0 to 2
    k = copies('x', len - 1) || d2c(b + 96 * (b > 0))
    s.k = len || '/' || b
    j = d2c(b + 96 * (b > 0)) || copies('y', len)
    s.j = b || '\' || len
    s.len = len
    made = made + 3
  end
end
bad = 0
do len = 1 to 12
  do b = 0 to 2
    k = copies('x', len - 1) || d2c(b + 96 * (b > 0))
    j = d2c(b + 96 * (b > 0)) || copies('y', len)
    if s.k \== len || '/' || b | s.j \== b || '\' || len | s.len \== len then bad = bad + 1
  end
end
say made bad
k = 'xxxx' || '00'x; say s.k
k = 'xxxx'; say s.k
k = 'xxxxx'; say s.k
drop s.
say symbol('s.1') s.3
