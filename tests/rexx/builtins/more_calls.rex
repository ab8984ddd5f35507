/* The string and word built-ins in their plain shapes and at the edges:
   integers as texts, omitted and empty arguments, positions past the end,
   repeated blanks, pads. */
n = 12345; s = '  the  quick brown   fox  '
say '['space(s)']['space(s, 0)']['space(s, 2, '-')']['space('')']['space('   ')']['space(n)']['space('a', 3)']['space(' a  b ', 1, 'x')']'
say '['translate('hello', 'HE', 'he')']['translate('hello', 'xyz')']['translate('abc', '12', 'abc', '*')']['translate('abca', 'xy', 'aa')']['translate(n, 'ab', '12')']['translate('', 'a', 'b')']['translate('abc', , 'b')']['translate('a-b', 'x', '-', '.')']'
alpha = 'abcdefghijklmnopqrstuvwxyz'; up = translate(alpha)
say translate(s, up, alpha) translate('Zebra Yak', alpha, up) translate(copies('hello world ', 3), up, alpha'o', '#')
say '['overlay('XY', 'abcdef')']['overlay('XY', 'abcdef', 5)']['overlay('XY', 'abc', 6)']['overlay('XY', 'abcdef', 2, 1)']['overlay('XY', 'abcdef', 2, 4)']['overlay('XY', 'ab', 4, 3, '.')']['overlay('', 'abc', 2)']['overlay(9, n, 1)']'
say '['insert('XY', 'abcdef')']['insert('XY', 'abcdef', 3)']['insert('XY', 'abc', 6)']['insert('XY', 'abc', 1, 4)']['insert('XY', 'abc', 5, 3, '.')']['insert('', 'abc', 1)']['insert(0, n, 2)']['insert('a', '')']'
say '['center('abc', 7)']['center('abc', 8, '*')']['centre('abcdef', 3)']['center('abcdefg', 4)']['center('', 3, '.')']['center(n, 0)']['center('ab', 2)']'
say '['strip('  a b  ', 'L')']['strip('  a b  ', 't')']['strip('  a b  ', 'Both')']['strip('xxaxx', 'B', 'x')']['strip('0012300', 'l', '0')']['strip(n, 'T', 5)']['strip('', 'L')']['strip('aaa', , 'a')']'
say wordpos('quick brown', s) wordpos('brown  fox', s) wordpos('the', s) wordpos('the', s, 2) wordpos('fox', s, 4) wordpos('fox', s, 5) wordpos('', s) wordpos('   ', s) wordpos('cat', s) wordpos('fox x', s) wordpos('quick', s, 0) wordpos(3, '1 2 3') wordpos('a b', 'a a b')
say wordindex(s, 1) wordindex(s, 4) wordindex(s, 5) wordlength(s, 2) wordlength(s, 5) wordindex(n, 1) wordlength(n, 1)
say '['delstr('abcdef', 3)']['delstr('abcdef', 3, 2)']['delstr('abcdef', 7)']['delstr('abcdef', 5, 9)']['delstr('abc', 1, 0)']['delstr(n, 2, 2)']'
say '['delword(s, 2)']['delword(s, 2, 1)']['delword(s, 1, 2)']['delword(s, 5)']['delword(s, 3, 0)']['delword('a b c', 2, 9)']['delword(n, 1)']'
say '['changestr('the', s, 'a')']['changestr('x', s, 'yy')']['changestr('', 'abc', 'z')']['changestr('aa', 'aaaaa', 'b')']['changestr(1, 1121, '')']' countstr('the', s) countstr('aa', 'aaaaa') countstr('', 'abc') countstr(1, 1121)
say c2x(d2c(0)) c2x(d2c(255)) c2x(d2c(256)) c2x(d2c(65535)) c2x(d2c(999999999)) c2x(d2c('7')) c2x(d2c(300, 1))
say x2b('0A') x2b('f 0f') x2b('') x2b(12) upper('MiXed 1') lower('MiXed 1') upper(n) lower('')
/* more places than CHANGESTR keeps from its first search */
say changestr('ab', copies('ab', 64), '-') changestr('ab', copies('ab', 65)'x', '-') length(changestr('a', copies('ab', 300), 'xyz'))
