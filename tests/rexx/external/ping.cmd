/* recursion.rex: calls pong one level deeper. */
parse arg n
if n = 0 then return 0
return pong(n - 1) + 1
