/* Files written and read line by line, with counts and a copy */
file = 'lines.tmp'; copy = 'lines.cpy'
call lineout file, , 1
do i = 1 to 40000
  call lineout file, 'record' i 'value' i * 3 'tail' right(i, 6, '0')
end
call lineout file
n = 0; sum = 0
do while lines(file) > 0
  line = linein(file)
  n = n + 1
  sum = sum + word(line, 4)
  call lineout copy, translate(line)
end
call lineout file; call lineout copy
say n sum
m = 0
do while lines(copy) > 0
  if pos('RECORD', linein(copy)) = 1 then m = m + 1
end
call lineout copy
say m
'rm -f' file copy
