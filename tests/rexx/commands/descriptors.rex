/* A command's process inherits no descriptor the engine opened: the two
   open streams are seen in the engine's process, not in the child's. */
call lineout 'data', 'kept open'
call charout 'more', 'also open'
'echo engine: $(ls -l /proc/$PPID/fd | grep -c -e /data -e /more)'
'echo child: $(ls -l /proc/$$/fd | grep -c -e /data -e /more)'
