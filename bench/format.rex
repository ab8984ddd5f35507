/* A text formatter: paragraphs filled and justified to a width, headings
   centred, words counted and listed, a hex dump of a line */
text = 'Call me at the usual time and we shall go over the accounts once more,',
       'line by line, until every figure agrees with the ledger kept downstairs.',
       'Nothing in this report should surprise anyone who has read the earlier',
       'ones; the totals moved a little, the margins less, and the staff not at all.'
out = 0; chars = 0; sum = 0
do round = 1 to 3000
  width = 30 + round // 25
  line = ''
  do w = 1 to words(text)
    word = word(text, w)
    if length(line) + length(word) + 1 > width then do
      call emit justify(line, width)
      line = word
    end
    else if line == '' then line = word
    else line = line word
  end
  call emit left(line, width)
  call emit center(' Page' round ' ', width, '-')
  head = translate(subword(text, 1 + round // 9, 3))
  call emit right(head, width)
  p = pos('ledger', text); q = lastpos('the', text)
  sum = sum + p + q + verify(head, 'ABCDEFGHIJKLMNOPQRSTUVWXYZ ') + wordpos('the accounts', text)
  hex = c2x(substr(text, 1 + round // 40, 8))
  sum = sum + x2d(right(hex, 4)) + c2d(left(word, 1)) + length(d2x(round * 7919))
  sum = sum + length(strip(changestr(',', text, ' ,'), 'T')) + countstr('the', text)
end
say out chars sum
exit

justify: procedure
  parse arg line, width
  gaps = words(line) - 1
  if gaps < 1 then return left(line, width)
  extra = width - length(space(line, 1))
  out = word(line, 1)
  do g = 1 to gaps
    pad = 1 + extra % gaps + (g <= extra // gaps)
    out = out || copies(' ', pad) || word(line, g + 1)
  end
  return out

emit: procedure expose out chars
  parse arg s
  out = out + 1; chars = chars + length(strip(s))
  return
