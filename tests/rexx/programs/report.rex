/* A small report: fill a template with CHANGESTR and count with COUNTSTR. */
template = 'Dear %NAME%, your order %ORDER% ships on %DAY%. Thank you, %NAME%!'
orders = 'Ada 1041 Monday;Brian 1042 Tuesday;Chen 1043 Friday'
say 'Placeholders per letter:' countstr('%', template) / 2
say 'The name appears' countstr('%NAME%', template) 'times'
do while orders <> ''
  parse var orders name order day ';' orders
  letter = changestr('%NAME%', template, name)
  letter = changestr('%ORDER%', letter, order)
  letter = changestr('%DAY%', letter, day)
  say letter
end
text = 'the cat sat on the mat with the hat'
say 'Words ending in "at":' countstr('at ', text' ')
say changestr('the', text, 'a')
