/* PARSE templates: patterns, positions, words, placeholders. */
parse value 'abcxdef' with a 'x' b +2 c
say a '|' b '|' c
parse value '  the quick   brown fox ' with w1 w2 rest
say '['w1']' '['w2']' '['rest']'
parse value 'a,b,c' with x ',' . ',' z
say x z
parse value '12345678' with 3 p 5 q =7 r
say p q r
delim = '/'
parse value 'one/two' with s (delim) t
say s t
parse upper value 'Mixed Case' with u v
say u v
parse arg first second
say '['first']' '['second']'
parse source system how name
say system how
