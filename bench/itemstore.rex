/* A record store: "name|price|qty" texts in string-keyed stem elements,
   taken apart with PARSE, updated and put back together */
do i = 1 to 20000
  key = 'item' || (i * 7919 // 20000)
  store.key = key'|'format(i / 7, , 2)'|'||(i // 13)
end
total = 0
do r = 1 to 3
  do i = 1 to 20000
    key = 'item' || i // 20000
    item = store.key
    parse var item name '|' price '|' qty
    qty = qty + 1
    total = total + price * qty
    store.key = name'|'price'|'qty
  end
end
say format(total, , 2)
