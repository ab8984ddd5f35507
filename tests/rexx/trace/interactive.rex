/* Interactive tracing driven from standard input, started with /TR?R: typed
   clauses run at a pause, "=" re-runs the inner DO with fresh loop registers
   (the outer loop still counts right), an error in typed input prompts
   again, TRACE 3 skips three pauses and TRACE OFF ends the session. */
x = 'one'
do j = 1 to 2
  do i = 1 to 2
    x = x || j || i
  end
end
say x
a = 1
say 'last' a
