/* recursion.rex: calls ping one level deeper. */
parse arg n
if n = 0 then return 0
return ping(n - 1) + 1
