/* A page with a table of 100 formatted rows. */
say '<html><body><table>'
total = 0
do i = 1 to 100
  price = i * 1.25
  total = total + price
  say '<tr><td>' || right(i, 3) || '</td><td>' || left('Item' i, 12) || '</td><td>' ||,
      format(price, 5, 2) || '</td><td>' || format(total, 6, 2) || '</td></tr>'
end
say '</table></body></html>'
