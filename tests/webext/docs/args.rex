/* The program's arguments, each in brackets, and the request facts. */
say 'count' arg()
do i = 1 to arg()
  say '['arg(i)']'
end
say 'method' request_method 'query' '['query_string']'
