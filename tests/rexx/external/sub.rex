/* The external routine of calls.rex: reports how it was called. Run on its
   own, it is a command with no arguments. */
parse source . how .
x = 'callee'
say 'sub as' how 'with' arg() 'arguments:' arg(1)'|'arg(2, 'E')'|'arg(3)
return how
