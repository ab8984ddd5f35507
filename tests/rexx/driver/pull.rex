/* PULL takes the session queue first, then standard input; at the end of
   input it gives the empty string. */
queue 'queued'
push 'pushed'
pull a
pull b
pull c
parse pull d
pull e
say a '|' b '|' c '|' d '|' '['e']'
