/* An HTML table built with several concatenations per clause */
out = ''
rows = 0
do i = 1 to 8000
  name = 'user' || i
  cls = word('odd even', i // 2 + 1)
  line = '<tr class="' || cls || '"><td>' || i || '</td><td>' || name || '</td><td>' ,
      || format(i / 7, , 3) || '</td></tr>'
  out = out || line || '0a'x
  rows = rows + 1
end
say rows length(out) countwords(out)
exit
countwords: procedure
  parse arg s
  return length(s) - length(space(translate(s, ' ', '<'), 0))
