/* Recursive functions: factorials and the Towers of Hanoi.
   Usage: tamrin factorial.rex [n]   (default 10) */
parse arg n .
if n = '' then n = 10
numeric digits 40
do i = 0 to n
  say i'! =' factorial(i)
end
say
say 'Moves for three discs:'
call hanoi 3, 'A', 'C', 'B'
say result 'moves'
exit 0

factorial: procedure
  parse arg k
  if k <= 1 then return 1
  return k * factorial(k - 1)

hanoi: procedure
  parse arg discs, from, to, via
  if discs = 0 then return 0
  moves = hanoi(discs - 1, from, via, to)
  say '  disc' discs 'from' from 'to' to
  return moves + 1 + hanoi(discs - 1, via, to, from)
