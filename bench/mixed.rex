/* A mix of everyday clauses: assignments, IF, SELECT, DO, string built-ins,
   arithmetic and calls. Prints a checksum; the time gives the clause rate. */
words = 'alpha beta gamma delta epsilon zeta eta theta iota kappa'
total = 0
count = 0
do round = 1 to 20000
  do w = 1 to words(words)
    word = word(words, w)
    count = count + 1
    select
      when length(word) > 5 then total = total + length(word)
      when left(word, 1) = 'e' then total = total + 2
      otherwise total = total + 1
    end
    if pos('a', word) > 0 then total = total + weight(word)
    u = translate(word)
    if u \== word then total = total + 1
  end
  total = total // 1000003
end
say count total
exit

weight: procedure
  parse arg text
  return length(text) * 3 // 7
