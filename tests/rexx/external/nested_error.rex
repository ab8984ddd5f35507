/* An error inside a nested program is error 40 in the caller (the callee's
   own message goes to standard error); the caller goes on unchanged. */
x = 'mine'
signal on syntax
call broken
say 'not reached'
syntax:
say 'caller: error' rc errortext(rc) 'at line' sigl
say 'x is still' x
say 'a later call works:' sub('again')
