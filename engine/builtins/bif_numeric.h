// The numeric built-in functions: thin layers over the decimal arithmetic.
// Each handler runs after call_builtin has checked its arguments (see bif.h)
// and reads the NUMERIC settings of the calling level.
#pragma once

#include <cstdint>

#include "engine/builtins/bif.h"

void bif_abs(BifCall& call);
void bif_c2d(BifCall& call);
void bif_digits(BifCall& call);
void bif_d2c(BifCall& call);
void bif_d2x(BifCall& call);
void bif_form(BifCall& call);
void bif_format(BifCall& call);
void bif_fuzz(BifCall& call);
void bif_max(BifCall& call);  // MAX, and MIN by code
void bif_random(BifCall& call);
void bif_sign(BifCall& call);
void bif_trunc(BifCall& call);
void bif_x2d(BifCall& call);

// The RANDOM generator's state: -1 until seeded (by a seed argument or the
// clock). Process-wide; exposed so tests can start from a known state.
void random_reset();
