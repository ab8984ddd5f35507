/* Commands that need the shell run through /bin/sh; plain ones start the
   program directly with their words as split. */
'echo a > f'
say 'redirect: rc' rc
'cat f'
'echo one two | tr a-z A-Z'
'echo $((6 * 7)); echo semicolon'
address cmd 'echo under cmd && echo again'
address command 'echo under command'
address dos 'echo under dos'
address
'cmd echo first word CMD'
'DOS echo first word DOS'
'command echo first word COMMAND'
'@echo at sign dropped'
'argv_echo one  two   three'
'argv_echo %PATH% a,b x+y e@z'
'argv_echo "quoted words" ''single'''
'exit 3'
say 'shell built-in exit: rc' rc
