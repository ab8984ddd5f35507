/* DosCopy, profile files and the fixed answers */
call Spawn 'head -c 10485760 /dev/urandom > big', , , 'sync'
say 'copy:' DosCopy('big', 'copy') Spawn('cmp big copy', , , 'sync') rc
say 'over itself:' DosCopy('big', 'big') _Copy('copy', './copy') stream('big', 'c', 'query size')
call Spawn 'ln big link', , , 'sync'
say 'hard link:' DosCopy('link', 'big')
call lineout 'small', 'new text'; call lineout 'small'
say 'replace:' DosCopy('small', 'copy') linein('copy') stream('big', 'c', 'query size')
say 'missing:' DosCopy('nosuch', 'x') DosCopy('small', 'nodir/x') DosCopy('small', '.')
/* A target too long for its buffer is refused, never written cut. */
long = copies('t', 85)
say 'long target:' DosCopy('small', long) (stream(long, 'c', 'query exists') == ''),
  (stream(left(long, 79), 'c', 'query exists') == '')
say 'temporaries left:' Spawn('sh -c "ls -a | grep -c copy-" > count', , , 'sync') linein('count')

call lineout 'a.ini', '[Sect]'; call lineout 'a.ini', 'Key = one'; call lineout 'a.ini'
say GetProfile('a.ini', 'sect', 'KEY') '/' GetProfile('a.ini', 'Sect', 'Nope') '/' GetProfile('b.ini', 'S', 'K')
say SetProfile('a.ini', 'New', 'K2', 'two words')
say GetProfile('a.ini', 'new', 'k2')
say 'bad text:' SetProfile('a.ini', 'S]', 'K', 'v')
/* The system's profile file, wherever it lives. */
sys = SetProfile('orvan.ini', 'Sect', 'Key', 'here')
say 'system profile:' GetProfile('ORVAN.INI', 'sect', 'key') GetProfile('ORVAN.INI', 'Sect', 'None'),
  right(word(sys, 1), 17) subword(sys, 2)

say WinVersion() WinMem() Stack86Status()
say 'package:' right(GetREXXFileName(), 12) (GetREXXDirectory()'/libfendel.so' == GetREXXFileName())
say 'sounds:' WinSound('Exclamation') WinSound('e') WinSound('A')
say 'faults:' fault("WinMem(1)") fault("GetProfile('a')") fault("GetProfile('a.ini', '', 'k')"),
  fault("SetProfile('a', 'b', 'c')") fault("WinSound()") fault("DosCopy('a')") fault("WinVersion('x')")
exit

fault: procedure
  signal on syntax name raised
  interpret 'x =' arg(1)
  return 'none'
raised: return rc
