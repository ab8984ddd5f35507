/* ERRORTEXT, SOURCELINE, SYMBOL, VALUE, QUEUED, EXTERNALS, LINESIZE */
say errortext(16) '|' errortext(55) '|'
say sourceline() sourceline(1)
say symbol('a.b') symbol('1.5E+3') symbol('a-b')
a.b = 1
say symbol('a.b')
x = 3
say value('X', 5) x
say value('PATH', , 'ENVIRONMENT') \= ''
call value 'TAMRIN_X', 'hello', 'ENVIRONMENT'
say value('TAMRIN_X',,'environment')
say queued() externals() (linesize() > 0)
signal on novalue
say value('undefined_thing')
exit
novalue: say 'novalue' condition('D')
