/* 100 whole powers 2**10000 at NUMERIC DIGITS 1000. */
numeric digits 1000
do 100
  x = 2 ** 10000
end
say left(x, 40) right(x, 10)
