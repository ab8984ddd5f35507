/* PULL takes queued lines first, then reads standard input once the queue is empty. */
push 'a'; queue 'b'; push 'c'
say queued()
do 3
  pull line
  say line queued()
end
parse pull line
say 'input:' line
pull line
say 'input:' line
say 'queued:' queued()
parse pull line
say 'at end: [' || line || ']'
