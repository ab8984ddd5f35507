/* The server functions' answers, one line each. */
signal on syntax
say 'write2' HTTPWriteClient('a', 'b')
say 'lower' httpgetservervariable('REQUEST_METHOD')
say 'missing' HTTPGetServerVariable('NO_SUCH_VARIABLE')
say 'empty' '['HTTPGetServerVariable('QUERY_STRING')']'
say 'nofile' HTTPTransmitFile('/nonexistent/file.bin')
say 'long' length(HTTPGetServerVariable('HTTP_X_LONG'))
say 'allhttp' (pos('HTTP_X_LONG:', HTTPGetServerVariable('ALL_HTTP')) > 0)
say 'readargs' HTTPReadClient('x')
say 'pull' '['linein()']'
pull line
say 'pulled' '['line']'
'<b>bold</b>'
say ''
say 'code9' HTTPServerSupportFunction(9, 'x')
say 'not reached'
exit
syntax:
say 'syntax' rc
