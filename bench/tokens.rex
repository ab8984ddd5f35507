/* A tokenizer and recursive-descent evaluator for arithmetic expressions */
exprs = '12+34*2 (7-3)*(2+8) 100/8-3 2*3*4*5 9-8+7-6 (1+2)*(3+4)*(5+6)'
total = 0
do rep = 1 to 3000
  do e = 1 to words(exprs)
    x = word(exprs, e)
    call tokenize x
    pos_ = 1
    v = expr()
    total = total + v
  end
end
say 'total' total
exit
tokenize: procedure expose tok. ntok
  parse arg s
  ntok = 0; i = 1
  do while i <= length(s)
    c = substr(s, i, 1)
    select
      when datatype(c, 'W') then do
        j = verify(s, '0123456789', 'N', i)
        if j = 0 then j = length(s) + 1
        ntok = ntok + 1; tok.ntok = substr(s, i, j - i); i = j
      end
      when pos(c, '+-*/()') > 0 then do
        ntok = ntok + 1; tok.ntok = c; i = i + 1
      end
      otherwise i = i + 1
    end
  end
  ntok = ntok + 1; tok.ntok = ''
  return
expr: procedure expose tok. pos_
  v = term()
  do forever
    t = tok.pos_
    if t == '+' then do; pos_ = pos_ + 1; v = v + term(); end
    else if t == '-' then do; pos_ = pos_ + 1; v = v - term(); end
    else leave
  end
  return v
term: procedure expose tok. pos_
  v = factor()
  do forever
    t = tok.pos_
    if t == '*' then do; pos_ = pos_ + 1; v = v * factor(); end
    else if t == '/' then do; pos_ = pos_ + 1; v = v / factor(); end
    else leave
  end
  return v
factor: procedure expose tok. pos_
  t = tok.pos_; pos_ = pos_ + 1
  if t == '(' then do
    v = expr(); pos_ = pos_ + 1
    return v
  end
  return t
