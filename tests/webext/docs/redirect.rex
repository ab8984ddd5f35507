/* Sends the client elsewhere; a URL that would split the header is refused. */
refused = HTTPServerSupportFunction(1, 'http://127.0.0.1/elsewhere' || '0d0a'x || 'Set-Cookie: x=1')
sent = HTTPServerSupportFunction(1, 'http://127.0.0.1/elsewhere')
say 'refused' refused 'sent' sent
