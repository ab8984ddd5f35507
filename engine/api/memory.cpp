// Memory that crosses the programming interface. Texts the engine hands to a
// caller are malloc storage, and storage a handler puts in place of a result
// buffer is released with free, so these two calls are malloc and free under
// the interface's names: a host may mix them with malloc and free freely.
#include <cstdlib>

#include "engine/api/export.h"
#include "rexxsaa.h"

// A request for 0 bytes still gets a block of its own, so that a null result
// always means the memory is short.
TAMRIN_EXPORT PVOID APIENTRY RexxAllocateMemory(ULONG Size) {
    return std::malloc(Size != 0 ? Size : 1);
}

TAMRIN_EXPORT APIRET APIENTRY RexxFreeMemory(PVOID Memory) {
    std::free(Memory);
    return 0;
}
