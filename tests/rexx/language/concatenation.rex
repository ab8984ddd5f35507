/* Strings built by chains of concatenations, where a chain may append to the
   storage of the variable it goes back into: what the chain's later parts
   read or change of that variable, a variable shared with a caller, stem
   elements and stems, a chain abandoned half way, and number texts made by
   concatenation. */
v = 'abcdefgh'
v = v || 'x' || v || length(v)              -- later parts read the old value
say 1 v
v = 'abcdefgh'
v = v || v || v;  say 2 v
v = 'abcdefgh'
v = v'-'length(v)'-'value('v', 'zzzzzzzz')'-'v   -- VALUE changes v mid-chain
say 3 v
v = 'abcdefgh'
v = v || '+' || same_length() || '+' || v   -- a routine changes v in place
say 4 v
v = 'abcdefgh'
v = v || '+' || grow() || '+' || v          -- a routine appends to v
say 5 v
v = 'abcdefgh'
v = v || '+' || gone() || '+' || v          -- a routine drops v
say 6 v
v = 'abcdefgh'
v = f(v || 'xy' || 'z') || v                -- the chain is an argument
say 7 v
v = 'abcdefgh'
w = v
v = v 'and' w;  v = v || '.' || w;  say 8 v '/' w
v = 'abcdefgh'
v = (v || 'x' || 'y') = 'abcdefghxy'        -- the chain is compared, not kept
say 9 v
buffer = buffer || '1' || '2';  say 10 buffer    -- no value: the name
drop buffer
v = 'abcdefgh'
call shared
say 11 v

-- stems and their elements
i = 1
s.1 = 'first element'
s.1 = s.1 || '/' || s.1 || '/' || i;  say 12 s.1
s.1 = s.1 || step() || '!';  say 13 s.1 '|' s.2 '|' i
t. = 'default'
t.5 = 'five'
t. = t. || '+' || 'more';  say 14 t.5 t.6 t.
u. = 'value'
u.5 = 'five'
u. = u. || '!';  say 15 u.5 u.

-- a chain abandoned half way leaves the variable as it was
signal on syntax name after_error
v = 'abcdefgh'
v = v || 'x' || 1/0 || 'y'
after_error:
say 16 v
signal on novalue name after_novalue
v = 'abcdefgh'
v = v || 'x' || never_set || 'y'
after_novalue:
say 17 v
signal off novalue

-- a long string built clause by clause; a copy taken on the way stays
v = ''
do k = 1 to 2000
  v = v || k || ','
  if k = 1000 then half = v
  v = v'a'
end
say 18 length(v) length(half) right(v, 12) right(half, 8)
c = ''
do k = 1 to 300
  c ||= 'xyz' k
end
say 19 length(c) right(c, 11)

-- number texts made by concatenation are numbers when used as numbers
n = 12 || 34;             say 20 n + 1 (n = 1234.0) (n == 1234.0)
n = '1' || '.' || '5';    say 21 n * 2 (n > 1.25) datatype(n, 'W') datatype(n, 'N')
n = 98765;  n = n || 4 || 3;  say 22 n + 1 n // 10 length(n)
n = ' 7' || ' ';          say 23 (n = 7) (n == 7) n + 0
do k = 1 to '1' || '2' by 1 || '0';  say 24 k;  end
k = 1 || 0;  s.10 = 'ten';  say 25 s.k substr('abcdefghijk', k)
n = 1.5 * 3;  n = n || '0' || '1';  say 26 n n + 1

-- an INTERPRET text of many appends compiles within the code limit it had
s = 'v = "";'
do 600;  s = s 'v = v || "a" || "b";';  end
interpret s 'say 27 length(v)'
signal on syntax name not_a_number
n = 100000;  n = n || 'x' || 'y';  say n + 1
exit

not_a_number:
say 28 'error' rc n
exit

same_length:  v = 'zzzzzzzz';  return 'same'
grow:         v = v || 'zz';  return 'grow'
gone:         drop v;  return 'gone'
f:            v = 'changed';  return '<'arg(1)'>'
step:         i = 2;  s.2 = 'second';  return '+'
shared: procedure expose v
  v = v || '(' || 'shared' || ')'
  v ||= '!'
  return
