/* Text processing with the word and string built-ins */
text = 'the quick brown fox jumps over the lazy dog while seven wizards quietly hex',
       'a jovial big lad and a few more words to make the line somewhat longer'
vowels = 0; longest = ''; caps = 0; rev = 0; hits = 0
do round = 1 to 9000
  do w = 1 to words(text)
    word = word(text, w)
    if length(word) > length(longest) then longest = word
    vowels = vowels + length(word) - length(space(translate(word, '     ', 'aeiou'), 0))
    cap = translate(left(word, 1)) || substr(word, 2)
    if reverse(word) == word then rev = rev + 1
    caps = caps + (cap \== word)
  end
  hits = hits + pos('wizards', text) + lastpos('the', text) + wordpos('lazy dog', text)
  line = strip(overlay('*', text, round // 50 + 1))
  hits = hits + length(delword(line, 3, 2)) + verify(line, 'abcdefghijklmnopqrstuvwxyz ', 'N')
  hits = hits + abbrev('quickly', subword(text, 2, 1)) + length(insert('THE', line, 10)) + compare(line, text)
end
say vowels longest caps rev hits
