// The ordinal table of libtamrin.so's exports and its two lookups. The table
// is small and read only when a loader asks, so the lookups scan it.
#include "engine/api/ordinals.h"

// Translates export names to fixed numbers and back by scanning one constant table from the top.
// kOrdinalCount must match the number of rows: too many rows do not compile, while too few leave
// entries with a null name, which the comparison in export_ordinal cannot take.
const OrdinalEntry OrdinalTable[kOrdinalCount] = {
    {"RexxStart", 2},
    {"RexxDeregisterExit", 3},
    {"RexxQueryExit", 4},
    {"RexxRegisterExitDll", 5},
    {"RexxRegisterExitExe", 6},
    {"RexxCallFunction", 7},
    {"RexxDeregisterFunction", 8},
    {"RexxQueryFunction", 9},
    {"RexxRegisterFunctionDll", 10},
    {"RexxRegisterFunctionExe", 11},
    {"RexxVariablePool", 12},
    {"RexxSetHalt", 13},
    {"RexxSetTrace", 14},
    {"RexxDeregisterSubcom", 15},
    {"RexxExecuteSubcom", 16},
    {"RexxLoadSubcom", 17},
    {"RexxQuerySubcom", 18},
    {"RexxRegisterSubcomDll", 19},
    {"RexxRegisterSubcomExe", 20},
    {"RexxAddMacro", 21},
    {"RexxDropMacro", 22},
    {"RexxSaveMacroSpace", 23},
    {"RexxLoadMacroSpace", 24},
    {"RexxQueryMacro", 25},
    {"RexxReorderMacro", 26},
    {"RexxClearMacroSpace", 27},
    {"RegisterDllScb", 28},
    {"RegisterExeScb", 29},
    {"Rexx", 30},
    {"RexxThread", 31},
    {"RexxGetObjectFromFile", 32},
    {"RexxAppendObjectToFile", 33},
    {"RexxCreateQueue", 58},
    {"RexxDeleteQueue", 59},
    {"RexxQueryQueue", 60},
    {"RexxAddQueue", 61},
    {"RexxPullQueue", 62},
    {"RexxStdOutput", 63},
    {"RexxStdInput", 64},
};

int export_ordinal(std::string_view name) {
    for (const OrdinalEntry& e : OrdinalTable)
        if (name == e.name) return e.ordinal;
    // 0 can stand for "none" because the lowest ordinal in the table is 2.
    return 0;
}

// The result points at a string literal, so it stays valid for the life of the library and must
// not be freed. Ordinal 33 gives "RexxAppendObjectToFile", while 40 lies in the gap and gives
// null.
const char* export_name(int ordinal) {
    for (const OrdinalEntry& e : OrdinalTable)
        if (e.ordinal == ordinal) return e.name;
    return nullptr;
}
