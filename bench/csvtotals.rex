/* A CSV reader: records split with PARSE at literal commas, a region seen
   for the first time found with SYMBOL, totals and means per region laid
   out with FORMAT */
regions = 'north south east west centre'
do i = 1 to 60000
  rec.i = i','word(regions, i//5+1)','||(i*37//1000)/8',name'i
end
rec.0 = 60000
tot. = 0; list = ''
do i = 1 to rec.0
  parse var rec.i id ',' reg ',' amt ',' name
  if symbol('seen.reg') \= 'VAR' then do; seen.reg = 1; list = list reg; end
  tot.reg = tot.reg + amt
end
do w = 1 to words(list)
  r = word(list, w)
  say left(r, 8) format(tot.r, 9, 2) format(tot.r / 12000, 5, 3)
end
