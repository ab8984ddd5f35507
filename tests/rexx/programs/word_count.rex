/* Word count: every word of standard input, in lower case, counted in a stem
   and listed by frequency, then alphabetically. */
count. = 0
words = ''
total = 0
do while lines() > 0
  parse lower value linein() with line
  line = translate(line, ' ', '.,;!?')
  do while line <> ''
    parse var line word line
    if count.word = 0 then words = words word
    count.word += 1
    total += 1
  end
end
say total 'words,' words(words) 'different'
/* A simple selection sort on (count descending, word ascending). */
list = words
do while list <> ''
  best = word(list, 1)
  do i = 2 to words(list)
    w = word(list, i)
    if count.w > count.best | (count.w = count.best & w << best) then best = w
  end
  say right(count.best, 3) best
  list = delword(list, wordpos(best, list), 1)
end
