/* 1,000,000 stem assignments, then 1,000,000 reads. */
do i = 1 to 1000000
  a.i = i // 10
end
t = 0
do i = 1 to 1000000
  t = t + a.i
end
say t
