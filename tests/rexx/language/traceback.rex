/* An error in a routine: one "+++" line per level, then the message. */
say 'start'
call outer
exit

outer:
  call inner 'x'
  return

inner:
  return arg(1) + 1
