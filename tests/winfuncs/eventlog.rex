/* The event-log functions: backups that equal the log and never overwrite,
   clearing only after a good backup, and the names that answer "0". */
'tamrin-eventlog -w Application Halix Error 4001 "first text" second'
'tamrin-eventlog -w Application Halix Warning 4002 "it''s; DROP TABLE events"'
'tamrin-eventlog -w Application Other Information 7'

say 'backup:' BackupEventLog('saved.evt', 'Application')
'tamrin-eventlog Application > log.txt'
'tamrin-eventlog -f saved.evt > saved.txt'
call compare 'log.txt', 'saved.txt'

'tamrin-eventlog -w Application Halix Error 4003 later'
say 'again:' BackupEventLog('saved.evt', 'Application')
'tamrin-eventlog -f saved.evt > saved2.txt'
call compare 'saved.txt', 'saved2.txt'

say 'clear:' ClearEventLog('saved.evt', 'Application')
'tamrin-eventlog Application > log2.txt'
say 'records kept:' count('log2.txt')
say 'clear:' ClearEventLog('cleared.evt', 'APPLICATION')
'tamrin-eventlog Application > log3.txt'
say 'records kept:' count('log3.txt')
'tamrin-eventlog -f cleared.evt > cleared.txt'
say 'backed up:' count('cleared.txt')
say 'clear without backup:' ClearEventLog() '|' ClearEventLog('', 'System')

say 'count:' BackupEventLog() '|' ClearEventLog(1, 2, 3, 4)
say 'no log:' ClearEventLog('', 'NoSuchLog') '|' BackupEventLog('x.evt', 'a/b')
say 'no path:' BackupEventLog('no/such/dir/x.evt', 'System')
say 'server:' BackupEventLog('y.evt', 'System', 'elsewhere.invalid') '|' BackupEventLog('y.evt', 'System', '\\localhost')
'tamrin-eventlog -w Application Halix Information 1 one'
say 'answer 0:' EventLogRead('x', 'y') EventLogOpen() EventLogGetNumberOfRecords('Application', 1, 2, 3, 4, 5),
  EventLogReportEvent('Application', 'text') EventLogClose()
'tamrin-eventlog Application > log4.txt'
say 'log untouched by them:' count('log4.txt')
exit

/* The records of a listing: one heading line each. */
count: procedure
  parse arg file
  n = 0
  do while lines(file) > 0
    if left(linein(file), 1) = '#' then n = n + 1
  end
  call stream file, 'c', 'close'
  return n

compare: procedure
  parse arg a, b
  same = 1
  lines = 0
  do while lines(a) > 0 | lines(b) > 0
    if linein(a) \== linein(b) then same = 0
    lines = lines + 1
  end
  call stream a, 'c', 'close'
  call stream b, 'c', 'close'
  say '  ' a 'and' b 'equal:' same '('lines 'lines)'
  return
