/* A tiny command language: a handful of clauses run with INTERPRET in a loop */
prog.1 = 'acc = acc + step'
prog.2 = 'if acc // 7 = 0 then hits = hits + 1'
prog.3 = 'step = step // 13 + 1'
prog.4 = 'log = right(acc, 6)'
prog.0 = 4
acc = 0; step = 1; hits = 0
do i = 1 to 200000
  k = i // prog.0 + 1
  interpret prog.k
end
say acc step hits log
