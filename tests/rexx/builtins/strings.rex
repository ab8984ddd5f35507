/* Character, word and conversion built-ins as a program sees them. */
say center('abc', 8, '*') '|' centre('abcdefgh', 3)
say '['subword('Now is  the time', 2, 2)']' '['justify('The blue sky', 14)']'
say wordpos('is the', 'now is   the time') wordpos('a', 'a b', 0) lastpos('a', 'banana', 4)
say translate('abc', 'xy', 'abc', '-') c2x(bitand('F0F0'x, 'FF'x, '0F'x)) c2x(x2c('F7F2 a2'))
say b2x('10111') datatype('a bc d', 'X') verify('AB4T', '1234567890', 'N', 3)
say abbrev('Print', '', 1) words('a'||'09'x||'b') errortext(40)
say symbol('a-b') delword('Now is the time', 2, 2) space('  a   b  ', 2, '.')
call r 1, , 3
signal on syntax
say length(copies('ab', 300000000))
exit
r:
  say arg() arg(2, 'O') arg(3)
  return
syntax:
  say 'error' rc
  say b2x('11 0')
