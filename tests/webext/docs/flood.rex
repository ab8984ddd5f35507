/* Writes until the client goes away. */
line = copies('x', 1000)
do forever
  say line
end
