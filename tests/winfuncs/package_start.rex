/* The function package starts when a run first looks at what it can
   register: a command to an environment it never serves, a function name
   it never registers and a program file called leave it unmapped; a look
   at one of its functions, in any case, starts it (a command to GLOBALV
   starts it too: globalv.rex). */
say 'start:' mapped()
address CMD 'true'
say 'shell command, rc' rc':' mapped()
address NOSUCHENV 'anything'
say 'unregistered environment, rc' rc':' mapped()
'LISTFILE * 2>/dev/null'
say 'shell handler word:' mapped()
say 'another function:' rxfuncquery('NotThePackages') rxfuncadd('Mine', 'nosuchmodule', 'Mine')':' mapped()
interpret 'call "'value('TAMRIN_TEST_DIR', , 'ENVIRONMENT')'/helpers/say_ran.rex"'
say 'a program file called:' mapped()
say 'a function of the package:' rxfuncquery('winversion')':' mapped()
address GlobalV 'SELECT x'
say 'GLOBALV command, rc' rc
exit

mapped: procedure
  maps = '/proc/self/maps'
  found = 'not mapped'
  do while lines(maps) > 0
    if pos('libfendel', linein(maps)) > 0 then found = 'mapped'
  end
  call stream maps, 'c', 'close'
  return found
