/* Spawn: waiting and not waiting, the shell only for redirections and pipes */
say 'sync false:' Spawn('false', , , 'sync') rc
say 'quoted words:' Spawn('sh', '-c "exit 3"', 'Min', 'SYNC') rc
say 'missing, waiting:' Spawn('nosuchprogram', , , 'sync')
say 'missing, not waiting:' Spawn('nosuchprogram')
say 'redirection:' Spawn('echo hello > list.txt', , , 'sync') linein('list.txt')
say 'interpreter:' Spawn('cmd.exe /c echo piped | tr a-z A-Z > upper.txt', , , 'Sync') linein('upper.txt')
say 'no shell:' Spawn('touch', 'made>none', , 'sync') (stream('made>none', 'c', 'query exists') \== ''),
  (stream('none', 'c', 'query exists') == '')
say 'show codes:' Spawn('true', , '7', 'sync') Spawn('true', , 'Maximized', 'sync') Spawn('true', , 'hide', 'sync')

/* A program too long for its buffer is refused, never run cut. */
say 'long program:' Spawn('echo' copies('x', 130) '> cut.txt', , , 'sync') (stream('cut.txt', 'c', 'query exists') == '')
say 'long parameters:' Spawn('echo', copies('y', 130), , 'sync')

/* A program started without waiting is never left behind as our zombie:
   once it has run, this process has no child but the checking shell. */
call lineout 'nozombie.sh', 'for i in $(seq 400); do [ -e marker ] && break; sleep 0.05; done'
call lineout 'nozombie.sh', 'sleep 0.2; kids=$(cat /proc/$PPID/task/*/children); [ -e marker ] && [ $kids = $$ ]'
call lineout 'nozombie.sh'
say 'async:' Spawn('touch marker') Spawn('sh', 'nozombie.sh', , 'sync') rc

say 'faults:' fault("Spawn()") fault("Spawn('')") fault("Spawn('a', 'b', 'c', 'd', 'e')")
exit

fault: procedure
  signal on syntax name raised
  interpret 'x =' arg(1)
  return 'none'
raised: return rc
