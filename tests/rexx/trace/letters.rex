/* The same few clauses under each trace letter: an assignment whose source
   holds a tab, a value with a control character, a compound variable, a
   command that returns an error, one that fails, and a label. */
letters = 'A C E F I L N O R'
do k = 1 to words(letters)
  say '--' word(letters, k)
  call sample word(letters, k)
end
exit

sample:
  trace value arg(1)
  t =	'a'||'07'x	/* tab before and after */
  n = length(t) + 1
  s.n = 'tail'
  'exit 3'
  'no_such_program_tamrin_trace'
here:
  return n
