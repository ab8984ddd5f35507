/* A write the system refuses is the result of the call that met it, with
   the system's reason; the next successful call clears it. */
say lineout('/dev/full', 'line') stream('/dev/full', 'D')
say charout('/dev/full', 'abc') stream('/dev/full', 'D')
say lineout('/dev/null', 'line') stream('/dev/null', 'D')
say lineout('ok.txt', 'line') stream('ok.txt', 'D') linein('ok.txt')
