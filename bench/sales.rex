/* A comma-separated sales report: records made up in memory, split with
   PARSE VAR at the commas, totals per region and product kept in stems,
   then a formatted table and the region shares */
regions = 'North South East West Central'
products = 'bolts nuts washers gears springs chains'
count = 100000
do i = 1 to count
  r = word(regions, i // 5 + 1)
  p = word(products, (i * 7) // 6 + 1)
  qty = i // 13 + 1
  price = (i // 40 + 10) / 4
  rec.i = i','r','p','qty','price
end
rec.0 = count

total. = 0
units. = 0
lines. = 0
grand = 0
do i = 1 to rec.0
  parse var rec.i id ',' region ',' product ',' qty ',' price
  amount = qty * price
  total.region.product = total.region.product + amount
  units.region = units.region + qty
  lines.region = lines.region + 1
  grand = grand + amount
end

say left('region', 8) right('units', 7) right('lines', 6) right('amount', 12) right('share', 7)
do w = 1 to words(regions)
  region = word(regions, w)
  sum = 0
  do v = 1 to words(products)
    product = word(products, v)
    sum = sum + total.region.product
  end
  share = format(sum * 100 / grand, 3, 2)'%'
  say left(region, 8) right(units.region, 7) right(lines.region, 6) format(sum, 9, 2) right(share, 7)
end
say
say 'best product per region'
do w = 1 to words(regions)
  region = word(regions, w)
  best = ''
  high = -1
  do v = 1 to words(products)
    product = word(products, v)
    if total.region.product > high then do
      high = total.region.product
      best = product
    end
  end
  say ' ' left(region, 8) left(best, 8) format(high, 8, 2)
end
say 'grand total' format(grand, , 2)
