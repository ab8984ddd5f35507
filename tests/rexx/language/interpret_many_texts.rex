/* A loop over many distinct texts, each interpreted twice so that each is
   kept for reuse: the run's resident size stays flat. */
call run 2000
before = resident()
call run 100000
growth = resident() - before
if growth < 1024 then say 'resident size flat'
else say 'resident size grew by' growth 'KiB'
say v
exit

run: procedure expose v
  do i = 1 to arg(1)
    t = 'v = "text' i'" || "'i // 7'"'
    interpret t; interpret t
  end
  return

resident: procedure
  file = '/proc/self/status'
  kib = 0
  do until line = ''
    line = linein(file)
    if word(line, 1) = 'VmRSS:' then kib = word(line, 2)
  end
  call stream file, 'c', 'close'
  return kib
