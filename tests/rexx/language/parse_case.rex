/* PARSE LOWER lower-cases the source; PARSE CASELESS matches string patterns
   in either case; both combine with UPPER or LOWER in either order and with
   every source. */
s = 'The END of it, THE end'
parse lower var s a b rest;                 say '[' a '|' b '|' rest ']'
parse caseless var s x 'end' y;             say '[' x '|' y ']'
parse upper caseless var s x 'end' y;       say '[' x '|' y ']'
parse caseless lower var s x 'END' y;       say '[' x '|' y ']'
parse caseless var s x 'end' y 'end' z;     say '[' x '|' y '|' z ']'
p = 'eNd'
parse caseless var s x (p) y;               say '[' x '|' y ']'
parse caseless value 'abc' with x 'B' +1 y; say '[' x '|' y ']'
parse caseless value 'abc' with x 'Z' y;    say '[' x '|' y ']'
parse var s x 'end' y;                      say '[' x '|' y ']'  -- exact as before
parse lower value 'MiXeD 123 ÄÖ' with m;    say '[' m ']'       -- only A-Z change
call sub 'First Arg', 'SECOND'
exit

sub:
  parse lower arg one, two;                 say '[' one '|' two ']'
  parse caseless arg 'arg' rest;            say '[' rest ']'
  return
