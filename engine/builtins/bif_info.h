// Built-ins that report on the running program and the engine: ERRORTEXT,
// SOURCELINE, SYMBOL, VALUE, QUEUED, EXTERNALS and LINESIZE.
#pragma once

#include "engine/builtins/bif.h"

void bif_errortext(BifCall& call);
void bif_sourceline(BifCall& call);
void bif_symbol(BifCall& call);
void bif_value(BifCall& call);
void bif_queued(BifCall& call);
void bif_externals(BifCall& call);
void bif_linesize(BifCall& call);
