/* Counts the words read from standard input and lists each word with its
   count, most frequent first (words of equal count in order of first use).
   Usage: tamrin wordfreq.rex < text */
count. = 0
words = 0                       /* number of distinct words */
do while lines() > 0
  line = translate(linein(), ' ', '.,;:!?"()')
  do i = 1 to words(line)
    w = translate(word(line, i))   /* compare words in upper case */
    if count.w = 0 then do
      words = words + 1
      word.words = w
    end
    count.w = count.w + 1
  end
end

/* Selection sort by count; stable for equal counts. */
do i = 1 to words
  best = i
  do j = i + 1 to words
    wj = word.j; wb = word.best
    if count.wj > count.wb then best = j
  end
  if best \= i then do
    keep = word.best
    do k = best to i + 1 by -1
      km = k - 1
      word.k = word.km
    end
    word.i = keep
  end
end

do i = 1 to words
  w = word.i
  say right(count.w, 5) w
end
say words 'distinct words'
