// The fixed ordinals of libtamrin.so's exports. Hosts built for the original
// platform import the engine by ordinal, so the numbers never change; ELF
// exports go by name (exports.map), and the table is kept for a build that
// needs ordinals again. Slots 1 and 34 to 57 are empty. RexxAllocateMemory
// and RexxFreeMemory are exported by name only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

struct OrdinalEntry {
    const char* name;
    uint16_t ordinal;
};

constexpr size_t kOrdinalCount = 39;
extern const OrdinalEntry OrdinalTable[kOrdinalCount];  // in ordinal order

// The ordinal of an exported name (exact case), 0 when it has none.
int export_ordinal(std::string_view name);
// The name at an ordinal, null for an empty or unknown slot.
const char* export_name(int ordinal);
