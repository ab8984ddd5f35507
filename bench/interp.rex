/* INTERPRET in a loop: a handful of distinct clauses and computed ones */
x = 0; y = 1
do i = 1 to 100000
  interpret 'x = x + 1'
  interpret 'y = y + 1.0625'
  op = word('+ - *', i // 3 + 1)
  interpret 'z =' i op '3'
  if i // 500 = 0 then interpret 'v'i '= z'
end
say x format(y, , 6) z v100000
