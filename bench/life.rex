/* A small simulation: a grid of cells evolved generation by generation
   with nested DO loops, neighbour counts and SELECT on the rules, and a
   random walker on the same grid steered by IF tests */
rows = 40
cols = 60
gens = 40
cell. = 0
seed = 12345
do r = 1 to rows
  do c = 1 to cols
    seed = (seed * 1103 + 12345) // 65536
    if seed // 3 = 0 then cell.r.c = 1
  end
end

do g = 1 to gens
  alive = 0
  do r = 1 to rows
    up = r - 1
    if up = 0 then up = rows
    down = r + 1
    if down > rows then down = 1
    do c = 1 to cols
      left = c - 1
      if left = 0 then left = cols
      right = c + 1
      if right > cols then right = 1
      n = cell.up.left + cell.up.c + cell.up.right + cell.r.left ,
        + cell.r.right + cell.down.left + cell.down.c + cell.down.right
      select
        when n = 3 then next.r.c = 1
        when n = 2 then next.r.c = cell.r.c
        otherwise next.r.c = 0
      end
      alive = alive + next.r.c
    end
  end
  do r = 1 to rows
    do c = 1 to cols
      cell.r.c = next.r.c
    end
  end
  if g // 10 = 0 then say 'generation' right(g, 3) 'alive' right(alive, 5)
end

/* the walker: moves until it has visited a number of live cells */
x = 1; y = 1; steps = 0; found = 0
do while found < 200 & steps < 100000
  steps = steps + 1
  seed = (seed * 1103 + 12345) // 65536
  dir = seed % 16384
  select
    when dir = 0 then x = x + 1
    when dir = 1 then x = x - 1
    when dir = 2 then y = y + 1
    otherwise y = y - 1
  end
  if x < 1 then x = cols
  else if x > cols then x = 1
  if y < 1 then y = rows
  else if y > rows then y = 1
  if cell.y.x then do
    found = found + 1
    cell.y.x = 0
  end
end
say 'walker steps' steps 'found' found
do k = 1 to 3
  say 'row' k':' left(space(translate(cell.k.1 cell.k.2 cell.k.3 cell.k.4 cell.k.5, '.#', '01'), 0), 5)
end
