/* Records built and read with INTERPRET: field names from a layout, each
   record's clauses made from its values */
numeric digits 12
layout = 'name city amount qty'
cities = 'Oslo Lima Cairo Quito Perth Hanoi'
count = 20000
do i = 1 to count
  interpret 'rec.'i'.name = "cust'i'"'
  interpret 'rec.'i'.city = "'word(cities, i // 6 + 1)'"'
  interpret 'rec.'i'.amount =' i // 250 + (i // 8) / 4
  interpret 'rec.'i'.qty =' i // 9 + 1
end
sum. = 0
qtys. = 0
do i = 1 to count
  do f = 3 to 4
    field = word(layout, f)
    interpret 'v = rec.i.'field
    interpret 'sum.'field '= sum.'field '+ v'
  end
  interpret 'c = rec.i.city'
  qtys.c = qtys.c + rec.i.qty
end
say sum.amount sum.qty
bycity. = 0
do i = 1 to count
  c = rec.i.city
  bycity.c = bycity.c + rec.i.amount
end
do k = 1 to words(cities)
  c = word(cities, k)
  say c bycity.c qtys.c
end
