/* = and \= between texts that are not numbers: blanks and tabs at either
   end are ignored, the shorter is padded with blanks. Each pair is compared
   in an IF straight from the variables and as an expression whose result is
   kept; the two must agree. */
tab = '09'x
n = 0
call pair 'abc', 'abc', 1
call pair ' abc', 'abc', 1
call pair 'abc', 'abc ', 1
call pair tab'ab', 'ab', 1
call pair 'ab', tab'ab'tab, 1
call pair 'x', 'y', 0
call pair 'push', 'Push', 0
call pair 'ab', 'abc', 0
call pair '', '  ', 1
call pair 'a', '', 0
call pair ' x', 'y', 0
call pair 'a b', 'a  b', 0
call pair '1e0', '1', 1
call pair '+x', 'x', 0
do i = 1 to n
  l = left.i; r = right.i
  if l = r then eq = 1; else eq = 0
  if l \= r then ne = 1; else ne = 0
  kept = (l = r) || (l \= r)
  say i eq || ne kept
end
/* against literals, the way a WHEN tests a word */
do w = 1 to 4
  v = word('push pop  peek', w)
  select
    when v = 'push' then say w 'push'
    when v = 'pop' then say w 'pop'
    when v = ' peek ' then say w 'peek'
    otherwise say w 'none' length(v)
  end
end
exit

pair:
  n = n + 1
  left.n = arg(1); right.n = arg(2)
  return
