/* Squares, words and a date: a program to show the workbench with */
say 'Hello from Tamrin on' date()
total = 0
do i = 1 to 5
  total = total + i * i
  say right(i, 2) 'squared is' right(i * i, 3)
end
say 'The sum of the squares is' total'.'

words = 'the quick brown fox'
say 'Reversed:' reverse(words) '('words(words) 'words)'
call show_parse 'Ann Lee 42'
exit 0

show_parse: procedure
  parse arg first last age
  say last',' first 'is' age 'years old'
  return
