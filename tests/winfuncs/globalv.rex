/* GLOBALV keeps variables across programs in GLOBALV.INI; the Orvane
   environment passes GLOBALV commands on and serves CLS. */
helpers = value('TAMRIN_TEST_DIR', , 'ENVIRONMENT')'/helpers'
config = value('XDG_CONFIG_HOME', , 'ENVIRONMENT')
ini = config'/zendrik/fendel/GLOBALV.INI'

/* under the shell environment, as a GLOBALV word command */
'GLOBALV SELECT MYAPP'
a = 5
'GLOBALV PUT a b'
say 'PUT rc' rc
long = copies('x', 100)
s = 'untouched'
address GLOBALV 'PUTS long'
say 'S' s
address GLOBALV 'SELECT'
d = 'in noname'
address GLOBALV 'PUT d'
'tamrin' helpers'/globalv_get.rex'
do while lines(ini) > 0; say '  ini:' linein(ini); end
call stream ini, 'c', 'close'

/* INIT empties the current group */
address GLOBALV 'SELECT MYAPP'
address GLOBALV 'INIT'
drop a
address GLOBALV 'GET a'
say 'after INIT:' a

/* two processes storing 100 variables each at once lose none */
'sh -c "tamrin' helpers'/putp.rex P & tamrin' helpers'/putp.rex Q & wait"'
address GLOBALV 'SELECT SHARED'
found = 0
do i = 1 to 100
  drop p q
  address GLOBALV 'GET P'i 'Q'i
  found = found + (value('P'i) = i) + (value('Q'i) = i)
end
say 'stored by both:' found

/* errors: the flag raises ERROR, the text is RC */
call on error name bad
address GLOBALV 'FOO bar'
address GLOBALV 'GLOBALV'
address Orvane 'GLOBALV'
address GLOBALV 'SELECT two' || '0a'x || '[lines]'
address GLOBALV 'PUT a'
address GLOBALV 'SELECT bad]name'
address GLOBALV 'INIT'
call off error

/* the Orvane environment */
address Orvane 'GLOBALV SELECT ORV'
e = 'via Orvane'
address Orvane 'GLOBALV, PUT e'
drop e
address GLOBALV 'SELECT ORV'
address GLOBALV 'GET e'
say 'Orvane pass-through:' rc e
address Orvane 'CLS'
say 'CLS:' rc
address Orvane 'XYZ'
say 'XYZ:' rc

/* with IniFileInWinDir set, later processes keep the store in the Windows directory */
call RegistryCreateKey 'Software\Zendrik\Rexx\ExecOptions'
call RegistrySetValue 'IniFileInWinDir', 1, 'DWORD'
'tamrin' helpers'/putp.rex W'
say 'in the Windows directory:' (stream(config'/zendrik/GLOBALV.INI', 'c', 'query exists') \= '')
exit

bad:
say 'ERROR:' rc
return
