/* Output of each kind and size in the order it is written: a small piece
   still gathered when a header is asked for (too late: output came first),
   a piece larger than the gathering buffer, a command, and lines that cross
   the buffer's end. */
say 'one'
say 'late' HTTPServerSupportFunction(3, '201 Created', 'X-Late: yes' || '0d0a0d0a'x)
call HTTPWriteClient copies('b', 20000)
'three'
say copies('d', 10000)
say copies('e', 10000)
say 'end'
