/* readonly_hive.rex FILE: marks a settings database read-only for every
   user (its header's write version above 2), root included. */
parse arg file
call stream file, 'c', 'open write'
call charout file, '03'x, 19
call stream file, 'c', 'close'
