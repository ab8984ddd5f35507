/* Program files are found along PATH; the extension ".cmd" is the last
   one tried. Names with wildcards are never found. */
dir = value('TAMRIN_TEST_DIR', , 'ENVIRONMENT')
call value 'PATH', dir'/lib:'value('PATH', , 'ENVIRONMENT'), 'ENVIRONMENT'
say 'on PATH:' onpath(2)
signal on syntax
call 'sub?'
say 'not reached'
syntax:
say 'wildcard: error' rc errortext(rc)
