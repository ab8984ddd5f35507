/* A file read while the program goes on writing it: what the reads see
   follows what was written, however small the file was when reading began. */
f = 'growing.txt'
call lineout f, 'first'
call lineout f, 'second'
say linein(f, 1)
do i = 1 to 3000
  call lineout f, 'line' i copies('.', i // 50)
end
n = 0; last = ''
do while lines(f) > 0
  last = linein(f); n = n + 1
end
say n last
/* A line longer than all that was there when reading began. */
call lineout f, copies('ab', 1500)
say length(linein(f)) lines(f)
call lineout f
/* Read again from the start after closing: every byte, by characters too. */
total = 0
do while chars(f) > 0
  total = total + length(charin(f, , 5000))
end
say total stream(f, 'c', 'query size')
call lineout f
say length(charin(f, 1, 100000))
