/* A later program: gets back what globalv.rex stored. */
address GLOBALV
'SELECT MYAPP'
'GET a b long'
say 'MYAPP:' a b long
'SELECT'
'GET d'
say 'NONAME:' d
