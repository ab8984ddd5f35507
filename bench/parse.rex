/* 1,000,000 PARSE VALUE of a five-word string. */
n = 0
do 1000000
  parse value 'the quick brown fox jumps' with a b c d e
  n = n + 1
end
say n a b c d e
