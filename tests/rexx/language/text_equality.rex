/* Equality of texts: = ignores blanks at both ends (blank and tab) unless
   both sides are numbers; == compares every byte. Each row: left, right, then
   the expected results of =, \=, ==, \==. */
rows = 0; wrong = 0
tab = '09'x
call row 'abc', 'abc', 1 0 1 0
call row 'abc', ' abc ', 1 0 0 1
call row 'abc', 'abc'tab, 1 0 0 1
call row 'abc', 'ab', 0 1 0 1
call row 'ab', 'abc', 0 1 0 1
call row 'a b', 'a  b', 0 1 0 1
call row '', '   ', 1 0 0 1
call row '', '', 1 0 1 0
call row 'x', 'x'||'00'x, 0 1 0 1
call row '1', ' 1.0', 1 0 0 1
call row '1e2', '100', 1 0 0 1
call row 'push', 'PUSH', 0 1 0 1
call row 'a'tab'b', 'a'tab'b ', 1 0 0 1
/* a value built by appending is not classified yet */
s = 'pu'; s = s || 'sh'; s = s || '  '
call row s, 'push', 1 0 0 1
n = '1'; n = n || '0'
call row n, '1E1', 1 0 0 1
say 'rows' rows 'wrong' wrong
/* a SELECT dispatching on words */
do w = 1 to 5
  op = word('add sub  mul nop', w)
  select
    when op = 'add' then r = '+'
    when op == 'sub' then r = '-'
    when op = 'mul ' then r = '*'
    when op \= '' then r = '?'
    otherwise r = 'none'
  end
  say w op r
end
exit

row: procedure expose rows wrong
  parse arg l, r, want
  got = (l = r) (l \= r) (l == r) (l \== r)
  rows = rows + 1
  if got \== want then do
    wrong = wrong + 1
    say 'row' rows': ['l'] ['r'] gave' got 'not' want
  end
  return
