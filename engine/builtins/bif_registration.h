// The registration built-ins RXFUNCADD, RXFUNCDROP and RXFUNCQUERY: a
// program's own way to register, drop and ask for external functions by
// module. Each answers 0 when the registration call succeeded, else 1.
#pragma once

#include "engine/builtins/bif.h"

void bif_rxfuncadd(BifCall& call);
void bif_rxfuncdrop(BifCall& call);
void bif_rxfuncquery(BifCall& call);
