/* Never ends by itself: the server's time limit halts it. */
say 'looping'
do forever
  nop
end
