/* A header of the program's own. */
r = HTTPServerSupportFunction(3, '201 Created', 'Content-Type: text/plain' || '0d0a'x || 'X-Halix: yes' || '0d0a0d0a'x)
say 'header' r
