/* Frequencies of letters and words over a generated text, with a report
   sorted by count */
vocab = 'the of and to in is was for on that with as by at from his her it',
  'an were are which this be or had not but what all when can said there',
  'river stone market winter garden letter window morning silver harbour',
  'lantern meadow thunder orchard candle pebble whisper saddle'
nv = words(vocab)
wc. = 0; lc. = 0; words = 0; distinct = 0
seed = 99
do line = 1 to 20000
  text = ''
  do w = 1 to 8
    seed = (seed * 69069 + 1) // 1000003
    text = text word(vocab, seed // nv + 1) || substr('sedly', seed // 7 + 1, seed // 3)
  end
  do w = 1 to words(text)
    word = word(text, w)
    if wc.word = 0 then do
      distinct = distinct + 1
      list.distinct = word
    end
    wc.word = wc.word + 1
    words = words + 1
  end
  if line // 10 = 0 then
    do c = 1 to length(text)
      ch = substr(text, c, 1)
      lc.ch = lc.ch + 1
    end
end
/* sort the distinct words by count (descending), then by name */
gap = distinct % 2
do while gap > 0
  do i = gap + 1 to distinct
    t = list.i; j = i
    do while j > gap
      k = j - gap
      a = list.k
      if wc.a > wc.t | (wc.a = wc.t & a << t) then leave
      list.j = a; j = k
    end
    list.j = t
  end
  gap = gap % 2
end
say words 'words,' distinct 'distinct'
do i = 1 to 12
  w = list.i
  say right(i, 3) left(w, 12) right(wc.w, 6)
end
letters = ''
do c = 0 to 25
  ch = d2c(c + 97)
  if lc.ch > 0 then letters = letters || ch':'lc.ch' '
end
say strip(letters)
