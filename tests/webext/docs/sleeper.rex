/* Prints its own request id around a sleep: each response must hold its
   own id only. */
parse arg id
say 'start' id
call delay 0.5
x = 0
do i = 1 to 2000; x = x + i; end
say 'middle' id x
call delay 0.2
say 'end' id
