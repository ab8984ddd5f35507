/* Shell sort and recursive quicksort of 20,000 stem elements */
n = 20000
seed = 12345
do i = 1 to n
  seed = (seed * 31 + 17) // 1000003
  a.i = seed / 7
  b.i = a.i
end
/* shell sort */
gap = n % 2
do while gap > 0
  do i = gap + 1 to n
    t = a.i; j = i
    do while j > gap
      k = j - gap
      if a.k <= t then leave
      a.j = a.k; j = k
    end
    a.j = t
  end
  gap = gap % 2
end
call quick 1, n
ok = 1
do i = 2 to n
  p = i - 1
  if a.p > a.i | b.p > b.i | a.i \= b.i then ok = 0
end
say 'sorted' ok a.1 a.n b.10000
exit

quick: procedure expose b.
  parse arg lo, hi
  if hi - lo < 1 then return
  m = (lo + hi) % 2
  pivot = b.m
  i = lo; j = hi
  do while i <= j
    do while b.i < pivot; i = i + 1; end
    do while b.j > pivot; j = j - 1; end
    if i <= j then do
      t = b.i; b.i = b.j; b.j = t
      i = i + 1; j = j - 1
    end
  end
  if lo < j then call quick lo, j
  if i < hi then call quick i, hi
  return
