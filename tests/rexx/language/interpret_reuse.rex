/* The same INTERPRET text again and again, under conditions that change
   between its uses: each use must mean exactly what the text says then. */

/* Values, NUMERIC settings and routine levels change; the text does not. */
t = 'r = 2 / 3'
do d = 5 to 7
  numeric digits d
  interpret t
  say 'digits' d':' r
end
numeric digits
x = 'outer'
do 2
  interpret 'say x'
  call hidden
end

/* Literals appended by an enclosing block: the inner text is the same, and
   the tables have as many entries under both outer texts, but what stands
   at each place differs. */
inner = 'say "foo" "foo" || "bar"'
outer1 = 'a = "foo"; interpret inner'
outer2 = 'a = "bar"; interpret inner'
do 3
  interpret outer1; interpret outer2
  interpret inner
end

/* A compound symbol whose stem and tail the text itself appends. */
do i = 1 to 3
  interpret 'zz.i = i * i; say zz.i zz.1'
end

/* SIGNAL and CALL from interpreted code to the program's labels; labels in
   the text itself are not targets. */
n = 0
again:
n = n + 1
if n < 4 then interpret 'signal again'
say 'signalled' n 'times'
do 3
  interpret 'call sub n; n = result; here: nop'
end
say 'n' n
do 2
  call unset
end

/* Errors: a text that does not compile raises its error on every use, one
   that compiles but fails when it runs fails every time too, and neither
   leaves anything behind for the texts that follow. */
do 3
  call try 'y = "a new text" +'
  call try 'y = "another text" + 1'
  call try 'do'
  call try 'signal nowhere'
  call try 'y = "a new text" || 1; say y'
end

/* Trace settings change between uses; the text shows in the trace. */
do i = 1 to 3
  if i = 3 then trace r
  interpret 'y = i * 2'
end
trace o
say 'y' y
exit

hidden: procedure
  interpret 'say x'
  return

sub:
  return arg(1) + 10

unset:
  interpret 'signal on novalue name nv; say undefined.value'
nv:
  say 'novalue at line' sigl
  return

try:
  signal on syntax name caught
  interpret arg(1)
  say 'ran:' arg(1)
  return
caught:
  say 'error' rc 'in' arg(1)
  return
