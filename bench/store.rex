/* A small record store: records keyed by names, lookups, updates, deletes
   and a report per department */
first = 'Ada Bo Cy Dana Eli Fay Gus Hana Ivo Jo Kai Lea Mo Nia Oto Pia'
last = 'Berg Cole Dahl Ek Falk Gran Holm Isak Juhl Kron Lund Moe'
depts = 'sales ops dev hr legal'
nf = words(first); nl = words(last); nd = words(depts)
rec. = 0; count = 0
seed = 4711
do i = 1 to 100000
  seed = (seed * 1105 + 12345) // 65536
  name = word(first, seed // nf + 1) word(last, seed // 193 // nl + 1) seed // 29
  if rec.name > 0 then do
    /* a returning person: raise the pay, maybe move */
    pay.name = pay.name + 100
    if seed // 3 = 0 then dept.name = word(depts, seed // nd + 1)
    visits.name = visits.name + 1
  end
  else do
    count = count + 1
    rec.name = count
    keys.count = name
    dept.name = word(depts, seed // nd + 1)
    pay.name = 2000 + seed // 1500
    visits.name = 1
  end
end
/* lookups of names that may or may not be there */
hits = 0
do i = 1 to 50000
  name = word(first, i // nf + 1) word(last, i // 7 // nl + 1) i // 31
  if rec.name > 0 then hits = hits + 1
end
/* people seldom seen leave */
gone = 0
do k = 1 to count
  name = keys.k
  if visits.name < 16 & pay.name < 4000 then do
    drop pay.name dept.name visits.name
    rec.name = 0
    gone = gone + 1
  end
end
call report
say count 'records,' hits 'hits,' gone 'gone'
exit

report: procedure expose keys. count rec. dept. pay. depts
  total. = 0; heads. = 0
  do k = 1 to count
    name = keys.k
    if rec.name = 0 then iterate
    d = dept.name
    total.d = total.d + pay.name
    heads.d = heads.d + 1
  end
  do w = 1 to words(depts)
    d = word(depts, w)
    say left(d, 6) right(heads.d, 6) right(total.d, 10) right(total.d % max(heads.d, 1), 6)
  end
  return
