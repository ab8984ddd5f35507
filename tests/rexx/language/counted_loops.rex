/* Counted loops whose control variable, step or limit leaves the integer
   form part way, and the FOR count, the limit and the step together */
out = ''
do i = 1 to 4
  if i = 2 then i = i + 0.5      /* the step meets a decimal */
  out = out i
end
say 'decimal control:' out 'after' i

out = ''
do i = 1 to 5
  if i = 2 then i = ' 3 '         /* a text with blanks */
  out = out i
end
say 'text control:' out 'after' i

out = ''
do i = 999999997 to 1000000001 for 5   /* past nine digits: the sum rounds */
  out = out i
end
say 'nine digits:' out 'after' i

out = ''
do i = 10 to 1 by -3
  out = out i
end
say 'down:' out 'after' i

out = ''
do i = 1 to 10 for 3
  out = out i
end
say 'for before limit:' out 'after' i

out = ''
do i = 1 to 2 for 5
  out = out i
end
say 'limit before for:' out 'after' i

out = ''
do i = 7 by 2 for 3
  out = out i
end
say 'for alone:' out 'after' i

out = ''
do i = 99997 to 100001 for 6    /* the sum rounds and stays at the limit */
  numeric digits 5
  out = out i
end
numeric digits
say 'digits 5:' out 'after' i

out = ''
numeric digits 9
do i = 99999990 to 100000010 by 4    /* the limit has more digits than are compared */
  numeric fuzz 1
  out = out i
end
numeric fuzz 0
say 'fuzz 1:' out 'after' i

out = ''
do s.2 = 1 to 3
  out = out s.2
end
say 'stem control:' out 'after' s.2

out = ''
do i = 1 to 3
  do j = i to 3
    if j = 2 then iterate
    out = out i'.'j
  end
end
say 'nested:' out

n = 0
do 4; n = n + 1; end
do while n < 7; n = n + 1; end
do i = 1 to 0; n = 99; end
say 'counts:' n 'after' i
