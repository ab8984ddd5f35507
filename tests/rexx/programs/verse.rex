/* A long verse held in literals of more than 250 characters each, set into
   lines of at most 60 characters. */
stanza.1 = 'The sea is calm tonight, the tide is full, the moon lies fair upon the straits; on the French coast the light gleams and is gone; the cliffs of England stand, glimmering and vast, out in the tranquil bay. Come to the window, sweet is the night-air! Only, from the long line of spray where the sea meets the moon-blanched land, listen! you hear the grating roar of pebbles which the waves draw back, and fling, at their return, up the high strand.'
stanza.2 = 'Begin, and cease, and then again begin, with tremulous cadence slow, and bring the eternal note of sadness in. Sophocles long ago heard it on the Aegean, and it brought into his mind the turbid ebb and flow of human misery; we find also in the sound a thought, hearing it by this distant northern sea.'
stanza.0 = 2
do s = 1 to stanza.0
  say 'Stanza' s '('length(stanza.s) 'characters,' words(stanza.s) 'words)'
  call fill stanza.s, 60
  say
end
exit

fill: procedure
  parse arg text, width
  line = ''
  do while text <> ''
    parse var text word text
    if line <> '' & length(line) + 1 + length(word) > width then do
      say '  'line
      line = word
    end
    else line = space(line word)
  end
  if line <> '' then say '  'line
  return
