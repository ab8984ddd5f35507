// The RXQUEUE built-in: creates, selects, reads and deletes external data
// queues, and adds lines to or takes lines from the current one.
#pragma once

#include "engine/builtins/bif.h"

void bif_rxqueue(BifCall& call);
