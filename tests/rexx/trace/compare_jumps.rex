/* IF and WHEN on comparisons of variables with literals and with other
   variables: the same results untraced, with TRACE R and with TRACE I. */
x = 'add'; n = 3; m = 100000; k = 100001; y = ' add'
call decide
trace r
call decide
trace i
call decide
trace o
exit
decide:
  if x = 'add' then say 'yes'
  if n > 2 then say 'big'
  if x == y then say 'strict same'; else say 'strict differ'
  if x = y then say 'same'
  select
    when x == 'sub' then nop
    when x = 'add' then say 'add'
  end
  numeric digits 3
  if m = k then say 'equal at 3 digits'
  numeric digits 9
  if m \= k then say 'differ at 9 digits'
  return
