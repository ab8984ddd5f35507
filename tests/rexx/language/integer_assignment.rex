/* Assignments of integer sums, differences and products, at their edges. */
y = 999999998
x = y + 1; say x
x = x + 1; say x
z = -999999999
x = z - 1; say x
a = 30000; b = 40000
x = a * b; say x
x = 'a text long enough to be kept in storage of its own'
x = a + b; say x
numeric digits 5
x = a + b; say x
x = a * b; say x
numeric digits
s = ' 12 '
x = s + 1; say x
x = a + s; say x
do i = 1 to 3; t = i * i; end; say t
signal on novalue
x = a + u
say 'not reached'
novalue:
say 'novalue' condition('D')
trace r
x = a - 1
trace o
say x
