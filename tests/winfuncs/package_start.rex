/* The function package starts when a run first looks at what it can
   register: a command to an environment it never serves leaves it
   unmapped; a command to one of its own environments, in any case, or a
   look at a function starts it. */
say 'start:' mapped()
address CMD 'true'
say 'shell command, rc' rc':' mapped()
address NOSUCHENV 'anything'
say 'unregistered environment, rc' rc':' mapped()
'LISTFILE * 2>/dev/null'
say 'shell handler word:' mapped()
address GlobalV 'SELECT x'
say 'GLOBALV command, rc' rc':' mapped()
say 'a function of the package:' rxfuncquery('WinVersion')
exit

mapped: procedure
  maps = '/proc/self/maps'
  found = 'not mapped'
  do while lines(maps) > 0
    if pos('libfendel', linein(maps)) > 0 then found = 'mapped'
  end
  call stream maps, 'c', 'close'
  return found
