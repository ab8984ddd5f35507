/* The word functions on texts of every blank pattern, checked against words
   taken apart with PARSE; then the commonest built-ins in their plain and
   edge shapes. */
bad = 0; checked = 0
do seed = 1 to 300
  s = ''
  do k = 1 to seed // 23
    s = s || copies(' ', (seed * k) // 3) || left('w'k, 1 + (seed + k) // 11, 'x')
  end
  s = s || copies(' ', seed // 4)
  /* reference: the words by PARSE */
  rest = s; n = 0
  do while rest \= ''
    parse var rest w rest
    if w \== '' then do; n = n + 1; ref.n = w; end
  end
  if words(s) \= n then bad = bad + 1
  do i = 1 to n + 1
    want = ''; if i <= n then want = ref.i
    if word(s, i) \== want then bad = bad + 1
    if wordlength(s, i) \= length(want) then bad = bad + 1
    checked = checked + 1
  end
  if space(subword(s, 2)) \== subword(space(s), 2) then bad = bad + 1
end
say 'word checks' checked 'mismatches' bad
/* plain and edge shapes: integers as texts and as numbers, positions past
   the end, lengths needing padding, omitted arguments */
n = 12345; big = 2147483647; five = '5'
say length(n) length(-7) length('') length(big)
say '['substr('hello', 2)']['substr('hello', 5, 1)']['substr('hello', 6)']['substr('hello', 9, 0)']['substr('hello', 4, 4)']['substr('hello', 4, 4, '*')']'
say '['substr(n, 2, 3)']['substr('hello', five)']['substr('abc', '2', '1')']['substr('abc', ' 2')']'
say '['left('abc', 2)']['left('abc', 0)']['left('abc', 5)']['right('abc', 2)']['right('abc', 5, '.')']['left(n, 3)']['right(n, 1)']'
say pos('b', 'abcb') pos('b', 'abcb', 3) pos('b', 'abcb', 5) pos('', 'abc') pos('bc', 'abc', 999999999) pos(3, n) pos('z', '')
say '['word('a b', 3)']['word('  lead  trail  ', 1)']['word(n, 1)']' words('') words('   ') words(n)
say '['strip('  a b  ')']['strip('')']['strip('   ')']['strip(' x', 'L')']['strip('09'x'a ')']'
say translate('abc 123 xyz') translate(n) translate('hello', 'HE', 'he') translate('hello', '', 'l') translate('aaa', 'x', 'aa')
say '['copies('ab', 3)']['copies('', 5)']['copies('x', 0)']['copies(n, 2)']['copies('-', '3')']'
g = 1; g = g || 2; say datatype(12) datatype('') datatype(' 1.5e3 ') datatype('abc') datatype(g) datatype('12', 'N') datatype('x', 'n') datatype('', 'N') datatype(g, 'Num') datatype('1.0', 'W')
say lastpos('a', 'banana') lastpos('', 'x') lastpos('nan', 'banana') lastpos('x', '') lastpos(1, n * 10 + 1) verify('123', '0123456789') verify('12a3', '0123456789') verify('', 'a') verify('abc', '') abbrev('PRINT', 'PRI') abbrev('PRINT', '') abbrev('PRI', 'PRINT') abbrev('print', 'PRI')
say '['subword(' a  b   c ', 2)']['subword('a b c', 2, 1)']['subword('a b c', 4)']['subword('a b c', 1, 0)']['subword(n, 1, 5)']['subword('a b  c d', 2, 2)']'
say reverse('abc') reverse(n) reverse('') c2d('a') c2d('') c2d('ab') c2d(7)
say d2x(0) d2x(255) d2x(n) d2x(999999999) x2d('ff') x2d('0') x2d('') x2d('FFFFFFF') x2d(10)
numeric digits 5
say d2x(99999) x2d('FFF')
signal on syntax name big_d2x
say d2x(123456)
big_d2x:
say 'd2x at 5 digits:' rc
numeric digits 9
signal on syntax name big_int
say d2x(big)
big_int:
say 'd2x of 10 digits:' rc
signal on syntax name bad_left
say left('abc', -1)
bad_left:
say 'left -1:' rc errortext(rc)
