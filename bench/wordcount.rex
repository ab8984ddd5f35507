/* Word counts and a small record store in stems keyed by strings */
count. = 0; seen. = ''; distinct = 0
do i = 1 to 300000
  key = 'w' || (i * 7919 // 150000) || 'x'
  if count.key = 0 then do
    distinct = distinct + 1
    list.distinct = key
  end
  count.key = count.key + 1
end
top = 0
do d = 1 to distinct
  k = list.d
  if count.k > top then do; top = count.k; topkey = k; end
end
say distinct top topkey
do r = 1 to 60000
  id = 'cust' || r
  name.id = 'Name' r; city.id = word('Oslo Lima Rome Kyiv Doha', r // 5 + 1)
  bal.id = r * 3
end
total = 0
do r = 1 to 60000 by 7
  id = 'cust' || r
  if city.id = 'Rome' then total = total + bal.id
end
id = "cust77"; say total name.id city.id
drop count. name. city. bal.
say 'dropped'
