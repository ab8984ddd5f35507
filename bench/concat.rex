/* Builds one 1,000,000-character string by 1,000,000 concatenations. */
s = ''
do 1000000
  s = s || 'x'
end
say length(s)
