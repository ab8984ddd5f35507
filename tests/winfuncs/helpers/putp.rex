/* putp.rex PREFIX: stores PREFIX1 .. PREFIX100 in group SHARED, one PUTP each */
parse arg prefix
address GLOBALV 'SELECT SHARED'
do i = 1 to 100
  name = prefix || i
  call value name, i
  address GLOBALV 'PUTP' name
  if rc \= 0 then say 'PUTP' name 'gave' rc
end
