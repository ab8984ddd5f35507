/* Compound assignment: "x op= expr" is "x = x op (expr)" for the arithmetic,
   concatenation and logical operators, on simple, stem and compound targets. */
x = 10
x += 5;       say 'x += 5      ' x
x -= 3;       say 'x -= 3      ' x
x *= 2 + 1;   say 'x *= 2 + 1  ' x      -- the whole right side first
x /= 8;       say 'x /= 8      ' x
x %= 2;       say 'x %= 2      ' x
y = 17
y //= 5;      say 'y //= 5     ' y
p = 2
p **= 10;     say 'p **= 10    ' p
s = 'ab'
s ||= 'cd';   say 's ||= "cd"  ' s
t = 1
t &= 0;       say 't &= 0      ' t
t |= 1;       say 't |= 1      ' t
t &&= 1;      say 't &&= 1     ' t
n=1;n+=1;     say 'n+=1        ' n
i = 3; a.3 = 5
a.i += 1;     say 'a.i += 1    ' a.3
c. = 0
c.7 += 3;     say 'c.7 += 3    ' c.7 c.8
b. = 4
b. += 1;      say 'b. += 1     ' b. b.9
numeric digits 5
d = 1; d /= 3; say 'd /= 3      ' d
signal on syntax name empty
interpret 'x +='
empty:   say 'x +=         error' rc
signal on syntax name unset
drop q
q += 1
unset:   say 'q += 1 unset error' rc
