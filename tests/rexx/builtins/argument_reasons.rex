/* An error 40 from a built-in names the function, the argument and what was
   wrong on a second line; the message line stays as it was. Each case runs
   as a program of its own under the tamrin command. */
call case "say center('a', 5, 'abc')"
call case "say substr('abc', 0)"
call case "say copies('a', -1)"
call case "say left('a')"
call case "say length('a', 2)"
call case "say format('x1')"
call case "say format(12345, 2)"
call case "say format(1e200, , , 2)"
call case "say max()"
call case "say strip(' a ', 'X')"
call case "say datatype('a', '1')"
call case "say datatype('a', 'Z')"
call case "say verify('a', 'b', 'Q')"
call case "say arg(, 'E')"
call case "say errortext(100)"
call case "say abs(copies('x', 60))"
call case "say changestr('a', 'b')"
call case "say space('a b', -1)"
call case "say space('a b', 1, 'xy')"
call case "say overlay('a', 'b', 0)"
call case "say insert('a', 'b', 1.5)"
call case "say center('a', 'x')"
call case "say strip('a', '1')"
call case "say strip('a', 'L', '')"
call case "say wordpos('a', 'b', 'x')"
call case "say wordindex('a', 0)"
call case "say delword('a', 1, -2)"
call case "say translate('a', 'b', 'c', '')"
call case "say x2b('1g')"
call case "say max(3, 'seven', 1)"
call case "say dateconv('1/1/96', 'Q')"
call case "say date('S', '31 Feb 2024', 'N')"
call case "say time('M', '25:00:00')"
call case "say 1 + 'a'"              -- not from a built-in: one line only
exit

case: procedure
  parse arg program
  call lineout 'case.rex', program
  call lineout 'case.rex'
  'tamrin case.rex >report.txt 2>&1'
  say program
  do while lines('report.txt') > 0
    line = linein('report.txt')
    if left(line, 6) = 'Error ' then say '  ' line
  end
  call lineout 'report.txt'
  call dosdel 'case.rex'
  call dosdel 'report.txt'
  return
