/* A file read line by line, each line parsed and transformed into another */
in = 'transform.in'; out = 'transform.out'
call lineout in, , 1
do i = 1 to 20000
  call lineout in, 'record' i 'value' i * 3 'name' word('alpha beta gamma delta', i // 4 + 1)
end
call lineout in
'rm -f' out
lines = 0; chars = 0
do while lines(in) > 0
  l = linein(in)
  parse var l . n . v . nm
  l2 = translate(nm) || ',' || n || ',' || v * 2 || ',' || reverse(nm)
  call lineout out, l2
  lines = lines + 1; chars = chars + length(l2)
end
call lineout out
call lineout in
say lines chars linein(out, 1)
