/* Date arithmetic through base dates: days between dates, a date some days
   on, the weekday of each, and the last day of each month of a leap year. */
start = 19991231; finish = 20240229
days = date('B', finish, 'S') - date('B', start, 'S')
say 'From' date('N', start, 'S') 'to' date('N', finish, 'S') 'is' days 'days'
say '1000 days after' date('L', start, 'S') 'is' date('L', date('B', start, 'S') + 1000, 'B')
do y = 2023 to 2024
  say y 'starts on a' date('W', y'0101', 'S') 'and has' ,
      date('B', y + 1'0101', 'S') - date('B', y'0101', 'S') 'days'
end
line = ''
do m = 1 to 12
  line = line first_of_next(2024, m) - date('B', 2024 || right(m, 2, 0)'01', 'S')
end
say 'Month lengths in 2024:' strip(line)
say 'Payday (last Friday) of March 2024:' last_friday(2024, 3)
exit

last_friday: procedure
  parse arg y, m
  base = first_of_next(y, m) - 1
  do while date('W', base, 'B') <> 'Friday'
    base -= 1
  end
  return date('N', base, 'B')

first_of_next: procedure  /* the base date of the first day of the next month */
  parse arg y, m
  return date('B', y + (m = 12) || right(m // 12 + 1, 2, 0)'01', 'S')
