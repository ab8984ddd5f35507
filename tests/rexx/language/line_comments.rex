/* "--" starts a comment that runs to the end of the line. */
say 5 --3                          -- two minus signs in a row: a comment
say 5 - -3                         -- apart they are two prefix operators
say '5--3' "--"                    -- inside strings they are text
x = 2; say x--1
y = 1 +,                           -- a continued clause keeps going
    2
say y
/* -- inside a block comment nothing happens */ say 'block'
say 'open' -- /* an unclosed block comment here is only text
say 'next'
if y = 3 then -- the THEN clause goes on below
  say 'then'
else say 'else'
say 1e-2 + 1                       -- an exponent's sign is still a sign
