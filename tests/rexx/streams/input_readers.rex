/* The default input stream, PULL and PARSE LINEIN take standard input in
   turn: each reader gets what the one before it left, whatever it had
   looked at or buffered. Standard input is a file here, so CHARS counts. */
call show 'lines, then linein', lines() linein()
call show 'linein, then pull', linein() '|' pull()
call show 'charin part, then pull', charin(, , 3) '|' pull()
call show 'then linein', linein()
call show 'lines, then parse linein', lines() parselinein()
call show 'chars, then pull', chars() pull()
call show 'charin over a line end', c2x(charin(, , 4))
call show 'chars, then linein', chars() linein()
call show 'chars, charin, chars', chars() charin(, , 2) chars()
call show 'then linein', '[' || linein() || ']'
call show 'cr lf: pull, linein', '[' || pull() || ']' '[' || linein() || ']'
call show 'last line, no line end', lines() chars() linein()
call show 'at the end', lines() chars() '[' || linein() || ']' stream('con') '[' || pull() || ']'
exit

show: say left(arg(1) ':', 27) arg(2); return
pull: parse pull line; return line
parselinein: parse linein line; return line
