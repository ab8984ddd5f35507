/* A store of items keyed by code: records parsed, updated and rebuilt */
names = 'bolt nut screw washer rivet pin clip hinge bracket spring'
n = 0
do i = 1 to 3000
  code = 'P' || right(i * 7 // 3001, 5, '0')
  if symbol('item.code') = 'VAR' then iterate
  n = n + 1; codes.n = code
  item.code = word(names, i // 10 + 1) || '|' || (i // 40 + 1) * 0.35 || '|' || i // 17
end
do round = 1 to 100
  do k = 1 to n
    code = codes.k
    parse var item.code name '|' price '|' qty
    qty = qty + (k + round) // 3 - 1
    if qty < 0 then qty = 0
    item.code = name'|'price'|'qty
  end
end
value = 0; low = 0
do k = 1 to n
  code = codes.k
  parse var item.code name '|' price '|' qty
  value = value + price * qty
  if qty = 0 then low = low + 1
  if k // 500 = 0 then say left(code, 8) left(name, 10) right(price, 6) right(qty, 4)
end
say 'items' n 'value' format(value, , 2) 'empty' low
