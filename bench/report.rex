/* Report lines built with several concatenations per clause */
out = ''
do i = 1 to 20000
  out = out || 'item' || i || ':' || right(i // 97, 3) || ';'
  if i // 1000 = 0 then do
    line = 'row' i '=' length(out) || '/' || left(out, 8) || '...'
    say line
  end
end
csv = ''
do j = 1 to 20000
  csv = csv'ab'j','
end
say length(out) length(csv) right(csv, 20)
