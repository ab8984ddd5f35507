/* A matrix product of non-integers over two-part compound variables */
n = 90
do i = 1 to n
  do j = 1 to n
    a.i.j = (i + j) / 4
    b.i.j = (i - j) * 0.5
  end
end
do i = 1 to n
  do j = 1 to n
    s = 0
    do k = 1 to n
      s = s + a.i.k * b.k.j
    end
    c.i.j = s
  end
end
tr = 0
do i = 1 to n; tr = tr + c.i.i; end
say 'trace' tr c.1.1 c.n.n
