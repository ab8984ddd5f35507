// Built-ins that report on the running routine level: its arguments, its
// ADDRESS environment, the condition it is handling and its trace setting.
#pragma once

#include "engine/builtins/bif.h"

void bif_address(BifCall& call);
void bif_arg(BifCall& call);
void bif_condition(BifCall& call);
void bif_trace(BifCall& call);
