#!/usr/bin/env tamrin
/* A "#!" first line is read as an empty line; later lines keep their numbers. */
call where
parse source system how .
say system how
exit
where: say "called from line" sigl; return
