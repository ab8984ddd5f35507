/* The window, clipboard and keystroke functions on a display. Arguments:
   the ids of the probe windows A and B and of a foreign window, as xdotool
   found them; B has the focus. */
parse arg a b x
say 'clipboard before:' length(GetFromClipboard())
say 'find:' (FindWindow('Probe A') = a) FindWindow('No Such Window') (WinSetKeyWindow('Probe B') = b)
say 'tappin:' WinTappin('abc{ENTER}', 'Probe A') 'focus back:' (focus() = b)
say 'key window:' WinTappin('+a')
say 'syntax:' WinTappin('{NOSUCH}')
say 'no window:' WinTappin('x', 'No Such Window')
say 'faults:' fault("WinTappin('abc')") fault("WinTappin('', 'Probe A')"),
  fault("WinTappin(copies('a', 260), 'Probe A')") fault("FindWindow()")
say 'no focus:' WinTappin('xyz', 'Probe N')
say 'messages:' WinSendMessage(a, 1025, 7, 9) WinPostMessage(a, 1026, 1, 2)
say 'invalid:' fault("WinSendMessage(12345, 1, 1, 1)") fault("WinPostMessage(a, 1, 1)")
say 'foreign:' WinPostMessage(x, 256, 0, 0) WinSendMessage(x, 274, 61536, 0)
say 'copy:' CopyToClipboard('hello') GetFromClipboard()
say 'show:' WinShowWindow(a, 6) WinShowWindow(12345, 6)
exit

focus: procedure
  call Spawn 'xdotool getwindowfocus > focus.txt', , , 'sync'
  return linein('focus.txt')

fault: procedure expose a
  signal on syntax name raised
  interpret 'x =' arg(1)
  return 'none'
raised: return rc
