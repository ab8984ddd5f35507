/* The user and password of basic authentication, when the server checked them. */
say 'type' '['auth_type']' 'user' '['remote_user']'
if symbol('AUTH_PASS') == 'VAR' then say 'pass' '['auth_pass']'
else say 'no password'
x = 1 + 'a'  /* ends the run with an error, so an event is written */
