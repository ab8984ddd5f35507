/* DATE(out, date, in) and TIME(out, time, in): every input format a DATE or
   TIME option writes, converted to the others; a value that does not match
   its format is error 40. Two-digit years fall within 50 years of today, so
   the table runs again under a fixed clock (1 January 2027). */
parse source . . me
if getenv('TAMRIN_TEST_CLOCK') = '' then do
  numeric digits 12
  'TZ=XYZ-5:30 tamrin -e "say time(''O'') / 3600000000"'   -- hours east of UTC
  'TAMRIN_TEST_CLOCK="2027-01-01 10:00:00" tamrin' me
  exit rc
end
signal on syntax
call t "date('S', '10 Aug 1996')"
call t "date(, '19960810', 'S')"
call t "date('B', '19960810', 'S')"
call t "date('N', 728880, 'B')"
call t "date('W', 728880, 'B')"
call t "date('C', '10 Aug 1996', 'N')"
call t "date('D', '10 Aug 1996', 'N')"
call t "date('E', '10 Aug 1996', 'N')"
call t "date('J', '10 Aug 1996', 'N')"
call t "date('L', '10 Aug 1996', 'N')"
call t "date('M', '10 Aug 1996', 'N')"
call t "date('O', '10 Aug 1996', 'N')"
call t "date('U', '10 Aug 1996', 'N')"
call t "date('S', '10/08/96', 'E')"
call t "date('S', '08/10/96', 'U')"
call t "date('S', '96/08/10', 'O')"
call t "date('S', '96223', 'J')"
call t "date('S', '10 August 1996', 'L')"
call t "date('S', '223', 'D')"
call t "date('S', '9862', 'C')"
call t "date('S', '1 Aug 1996', 'N')"
call t "date('S', '01/01/77', 'E')"     -- 50 years ahead at most
call t "date('S', '01/01/78', 'E')"     -- else the century before
call t "date('S', '0', 'B')"
call t "date('S', '3652058', 'B')"
call t "date('B', '00010101', 'S')"
call t "date('S', '29 Feb 2000', 'N')"
call t "date('S', '29 Feb 1900', 'N')"  -- errors from here on
call t "date('S', '3652059', 'B')"
call t "date('S', '10 aug 1996', 'N')"
call t "date('S', '10 Aug 96', 'N')"
call t "date('S', '1/8/96', 'E')"
call t "date('S', '19961310', 'S')"
call t "date('S', '', 'S')"
call t "date('S', ' 728880', 'B')"
call t "date('S', '10 Aug 1996', 'W')"
call t "date('W', , 'S')"
call t "date('Q', '19960810', 'S')"
call t "time('N', '3:05pm', 'C')"
call t "time('C', '15:05:09', 'N')"
call t "time('C', '15:05:09')"
call t "time('L', '15:05:09')"
call t "time('S', '15:05:09.123456', 'L')"
call t "time('L', '15:05:09.123456', 'L')"
call t "time('N', '54309', 'S')"
call t "time('N', '905', 'M')"
call t "time('N', '15', 'H')"
call t "time('C', '00:05:00')"
call t "time('C', '12:30:00')"
call t "time('H', '12:00am', 'C')"
call t "time('H', '12:00pm', 'C')"
call t "time('M', '23:59:59')"
call t "time('S', '23:59:59')"
call t "time('O')"
call t "time('N', '13:00pm', 'C')"      -- errors from here on
call t "time('N', '25:00:00')"
call t "time('N', '5:00:00')"
call t "time('N', '86400', 'S')"
call t "time('N', '1440', 'M')"
call t "time('L', '15:05:09.5', 'L')"
call t "time('E', '15:05:09')"
call t "time('N', '15:05:09', 'E')"
call t "time('N', , 'S')"
exit

t: procedure
  parse arg e
  interpret 'r =' e
  say left(e, 40) '->' r
  return
syntax:
  say left(e, 40) '-> error' rc
  signal on syntax
  return
