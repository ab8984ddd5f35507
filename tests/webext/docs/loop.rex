/* Never ends by itself: the server's time limit halts it. Once running it
   makes the file its argument names, so a test knows when it has started. */
parse arg marker
say 'looping'
call lineout marker, 'started'
call lineout marker
do forever
  nop
end
