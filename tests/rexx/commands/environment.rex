/* The engine's own commands SET and CD change the process for every later
   command; under an environment nobody serves, RC is 30 and no condition. */
'SET TAMRIN_X=hello'
say 'SET: rc' rc value('TAMRIN_X', , 'ENVIRONMENT')
'set TAMRIN_X=first=second'
say 'two equals signs:' value('TAMRIN_X', , 'ENVIRONMENT')
'echo child sees $TAMRIN_X'
'SET TAMRIN_X='
say 'deleted: ['value('TAMRIN_X', , 'ENVIRONMENT')']'
call value 'TAMRIN_Y', 'set by VALUE', 'ENVIRONMENT'
'echo $TAMRIN_Y'

'mkdir sub'
'CD sub'
say 'CD: rc' rc
'echo inside > here'
'cd ..'
'cat sub/here'
'cd /nonexistent/tamrin 2>/dev/null'
say 'failing cd through the shell: rc > 0 is' (rc > 0)

signal on error
signal on failure
address FOO 'anything'
say 'FOO: rc' rc
address FOO 'SET TAMRIN_Z=under FOO'
say 'SET under FOO: rc' rc value('TAMRIN_Z', , 'ENVIRONMENT')
address FOO.BAR 'echo x'
say 'with a module name: rc' rc
signal off error
address FOO 'C:'
say 'no drives: rc' rc
exit

error:
failure:
say condition('C') 'raised at line' sigl
