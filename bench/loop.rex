/* 10,000,000 iterations of a DO loop with integer addition. */
n = 0
do i = 1 to 10000000
  n = n + 2
end
say n
