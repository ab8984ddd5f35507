/* The sieve of Eratosthenes: lists the primes up to a limit.
   Usage: tamrin primes.rex [limit]   (default 100) */
parse arg limit .
if limit = '' then limit = 100
if \datatype(limit, 'W') | limit < 2 then do
  say 'The limit must be a whole number of at least 2.'
  exit 1
end

composite. = 0
do n = 2 while n * n <= limit
  if composite.n then iterate
  do m = n * n to limit by n
    composite.m = 1
  end
end

line = ''
found = 0
do n = 2 to limit
  if composite.n then iterate
  found = found + 1
  line = line || right(n, 5)
  if found // 10 = 0 then do
    say line
    line = ''
  end
end
if line \= '' then say line
say found 'primes up to' limit
