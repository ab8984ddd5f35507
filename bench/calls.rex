/* 1,000,000 internal PROCEDURE calls with an argument. */
x = 0
do i = 1 to 1000000
  x = step(x)
end
say x
exit

step: procedure
  return arg(1) + 1
