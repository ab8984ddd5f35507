/* Day numbers read back: around the first day of every century (where the
   reading of a B date finds its century) and across the range, a day number
   turned into a date and back is the same number, the next number is the
   next day of the calendar, and a weekday follows the one before. */
bad = 0
checked = 0
do c = 0 to 99
  first = date('B', right(c * 100 + (c = 0), 4, 0)'0101', 'S')
  do b = max(0, first - 3) to min(3652058, first + 3)
    call check b
  end
end
do b = 0 to 3652057 by 7919
  call check b
end
say checked 'day numbers,' bad 'wrong'
say date('S', 0, 'B') date('S', 36523, 'B') date('S', 36524, 'B') date('S', 3652058, 'B')
say date('W', 730119, 'B') date('B', '20000101', 'S') date('C', 730119, 'B') date('D', 730119, 'B')
exit

check: procedure expose bad checked
  arg b
  s = date('S', b, 'B')
  checked = checked + 1
  if date('B', s, 'S') \= b then bad = bad + 1
  if b = 3652058 then return
  t = date('S', b + 1, 'B')
  parse var s y 5 m 7 d
  next = y || m || right(d + 1, 2, 0)
  if t \= next & t \= y || right(m + 1, 2, 0)'01' & t \= right(y + 1, 4, 0)'0101' then bad = bad + 1
  days = 'Sunday Monday Tuesday Wednesday Thursday Friday Saturday'
  step = wordpos(date('W', t, 'S'), days) - wordpos(date('W', s, 'S'), days)
  if step \= 1 & step \= -6 then bad = bad + 1
  return
