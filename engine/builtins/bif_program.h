// Built-ins that report on the running routine level: its arguments, its
// ADDRESS environment and the condition it is handling.
#pragma once

#include "engine/builtins/bif.h"

void bif_address(BifCall& call);
void bif_arg(BifCall& call);
void bif_condition(BifCall& call);
