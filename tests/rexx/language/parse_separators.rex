/* Literal patterns as field separators: empty fields, a separator that is
   missing, several characters long, or searched for from a position past
   the end of the source. */
parse value 'abc,def' with 10 u ',' w
say '[' u ']' '[' w ']'
parse value 'a,b,,c' with p ',' q ',' r ',' s ',' t
say '[' p ']' '[' q ']' '[' r ']' '[' s ']' '[' t ']'
parse value 'key=val=more' with k '=' v
say k v
parse value 'x::y::z' with a '::' b '::' c
say a b c
parse value 'no sep here' with m '|' n
say '[' m ']' '[' n ']'
parse value 'ab,cd' with 4 e ',' f
say '[' e ']' '[' f ']'
parse caseless value 'fooXbar' with g 'x' h
say g h
