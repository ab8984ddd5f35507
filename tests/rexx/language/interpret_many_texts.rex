/* A loop over many distinct texts, each interpreted twice so that each is
   kept for reuse: the run's resident size stays flat. Under the address
   sanitizer freed storage waits in quarantine, so the resident size says
   nothing there and only the run itself is checked. */
call run 2000
before = status_field('/proc/self/status', 'VmRSS:')
call run 100000
growth = status_field('/proc/self/status', 'VmRSS:') - before
if growth < 1024 | sanitized() then say 'resident size flat'
else say 'resident size grew by' growth 'KiB'
say v
exit

run: procedure expose v
  do i = 1 to arg(1)
    t = 'v = "text' i'" || "'i // 7'"'
    interpret t; interpret t
  end
  return

sanitized: procedure
  file = '/proc/self/maps'
  found = 0
  do until line = ''
    line = linein(file)
    if pos('libasan', line) > 0 then found = 1
  end
  call stream file, 'c', 'close'
  return found

status_field: procedure
  parse arg file, name
  value = 0
  do until line = ''
    line = linein(file)
    if word(line, 1) = name then value = word(line, 2)
  end
  call stream file, 'c', 'close'
  return value
