/* A recursive quicksort of 20,000 non-integers with PROCEDURE EXPOSE */
n = 20000
seed = 12345; numeric digits 20
do i = 1 to n
  seed = (seed * 1103515245 + 12345) // 2147483648
  a.i = seed / 1000
end
numeric digits 9; call qs 1, n
ok = 1
do i = 2 to n
  j = i - 1
  if a.j > a.i then ok = 0
end
say 'sorted' ok a.1 a.n
exit
qs: procedure expose a.
  parse arg lo, hi
  if lo >= hi then return
  mid = (lo + hi) % 2
  p = a.mid
  i = lo; j = hi
  do while i <= j
    do while a.i < p; i = i + 1; end
    do while a.j > p; j = j - 1; end
    if i <= j then do
      t = a.i; a.i = a.j; a.j = t
      i = i + 1; j = j - 1
    end
  end
  call qs lo, j
  call qs i, hi
  return
