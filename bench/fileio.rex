/* Writes a 100 MB file line by line, then reads it back line by line. */
file = 'bench-fileio.tmp'
line = copies('0123456789', 10)
'rm -f' file
do 1000000
  call lineout file, line
end
call lineout file
n = 0
bytes = 0
do while lines(file) > 0
  text = linein(file)
  n = n + 1
  bytes = bytes + length(text)
end
call lineout file
'rm -f' file
say n bytes
