/* The shell functions with stand-in desktop tools on PATH: documents and
   addresses go to xdg-open, programs start with their parameters, printing
   goes to lp, and the program for a file comes from its desktop entry. */
here = directory()
call Spawn 'mkdir -p bin data/applications', , , 'sync'
call script 'bin/xdg-open', 'echo "open $*" >> "'here'/log"'
call script 'bin/lp', '[ "$1" = fail.txt ] && exit 1; echo "lp $*" >> "'here'/log"'
call script 'bin/xdg-mime', 'case "$1 $2 $3" in "query filetype "*.txt) echo text/plain;;',
  '"query default text/plain") echo fakeedit.desktop;; esac'
call script 'bin/fakeedit', 'echo "edit $*" >> "'here'/log"'
call script 'prog.sh', 'for a in "$@"; do printf "[%s]" "$a" >> "'here'/log"; done; echo >> "'here'/log"'
call lineout 'data/applications/fakeedit.desktop', '[Desktop Entry]'
call lineout 'data/applications/fakeedit.desktop', 'Exec=fakeedit %F'
call lineout 'data/applications/fakeedit.desktop'
call value 'PATH', here'/bin:'value('PATH', , 'ENVIRONMENT'), 'ENVIRONMENT'
call value 'XDG_DATA_HOME', here'/data', 'ENVIRONMENT'
call lineout 'doc.txt', 'text'; call lineout 'doc.txt'
call lineout '-odd.txt', 'text'; call lineout '-odd.txt'
call lineout 'fail.txt', 'text'; call lineout 'fail.txt'
call lineout 'odd.bin', 'data'; call lineout 'odd.bin'

say 'execute:' WinShellExecute('doc.txt') logged('open doc.txt')
say 'option-like name:' WinShellExecute('-odd.txt') logged('open ./-odd.txt')
say 'address:' WinShellExecute('https://example.org/a?b=1') logged('open https://example.org/a?b=1')
say 'program:' WinShellExecute('./prog.sh', 'one "two words"') logged('[one][two words]')
say 'program on PATH:' WinShellExecute('fakeedit', 'doc.txt') logged('edit doc.txt')
say 'missing:' WinShellExecute('missing.txt') WinShellPrint('missing.txt') WinShellFind('missing.txt')
say 'print:' WinShellPrint('doc.txt') logged('lp doc.txt') WinShellPrint('fail.txt')
say 'find:' (WinShellFind('doc.txt') == here'/bin/fakeedit') (WinShellFind('prog.sh') == here'/prog.sh'),
  WinShellFind('odd.bin')
say 'long name:' WinShellExecute(copies('n', 260)) WinShellExecute('fakeedit', copies('p', 80))
exit

script: procedure
  parse arg file, line
  call lineout file, '#!/bin/sh'
  call lineout file, line
  call lineout file
  call Spawn 'chmod +x' file, , , 'sync'
  return

/* Waits until the log holds the line (started programs run on their own). */
logged: procedure expose here
  parse arg line
  do 400
    if stream('log', 'c', 'query exists') \== '' then do
      call stream 'log', 'c', 'open read'
      found = 0
      do while lines('log') > 0
        if linein('log') == line then found = 1
      end
      call stream 'log', 'c', 'close'
      if found then return 'logged'
    end
    call Spawn 'sleep 0.05', , , 'sync'
  end
  return 'not logged'
