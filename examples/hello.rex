/* The first program: greets the world and the user. */
say 'Hello, world!'
parse arg name
if name \= '' then say 'Hello,' name'!'
