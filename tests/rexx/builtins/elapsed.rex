/* Each routine level has its own elapsed clock, unset when the level starts. */
call time 'R'
call sub
say time('E') < 5
exit
sub:
  say time('E')
  return
