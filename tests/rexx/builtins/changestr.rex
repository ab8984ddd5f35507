/* CHANGESTR and COUNTSTR: non-overlapping occurrences, left to right; an
   empty needle changes and counts nothing. */
call show "changestr('a', 'banana', 'o')"
call show "changestr('an', 'banana', '')"
call show "changestr('aa', 'aaaaa', 'b')"
call show "changestr('', 'banana', 'x')"
call show "changestr('a', '', 'x')"
call show "changestr('a', 'abc', 'a')"
call show "changestr('b', 'abc', 'BBB')"
call show "changestr(1, 12131, 0)"
call show "changestr(' ', 'a b  c', '')"
call show "countstr('a', 'banana')"
call show "countstr('aa', 'aaaaa')"
call show "countstr('', 'abc')"
call show "countstr('x', '')"
call show "countstr(1, 12131)"
call show "countstr('ab', 'abab'copies('x', 300)'ab')"
call show "length(changestr('x', copies('x', 1000), 'yy'))"
exit

show:
  interpret 'say left(arg(1), 52) "-> [" || 'arg(1)' || "]"'
  return
