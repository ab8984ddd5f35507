/* NUMERIC settings reach the operators and the numeric built-ins. */
say 999999999 + 1 1/3 2/3 1.50 + 1 0.5 * 2 2 ** -1 0 ** 0 ' - 12.5E+2 ' + 0
say 1E+999999999 + 0 1E-19 + 0 0.0000001 + 0
numeric fuzz 1
say (1.000000001 = 1.000000002) digits() fuzz() form()
numeric fuzz
numeric digits 3
numeric form engineering
say 12345 + 0 form() format(123456)
numeric form
numeric digits 1
say 15 - 0.0001 3.6 // 1.3 1.0 ** 2
numeric digits 20
say 2 ** 64
numeric digits
say format(3.14159, 2, 2) format(12345.73, , , 2, 2) trunc(127.1, 3) max(1, 12E1, 3)
say random(0, 999, 0) random(0, 999) random(0, 999)
say d2x(-127, 4) c2d('FF81'x, 1) x2d('81', 2) trunc(-0.5) trunc(-0.05, 1)
numeric digits 1000000
say digits()
signal on syntax
numeric digits 1000001
say 'not reached'
exit
syntax: say 'error' rc digits()
