// The ordinal table against the export list: the two must name the same
// functions (the memory calls being exported by name only), the numbers
// must fill exactly the slots 2 to 33 and 58 to 64, and the lookups must
// agree with the table in both directions.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "engine/api/ordinals.h"

namespace {

// The names between "global:" and "local:" of exports.map, comments removed.
std::set<std::string> exported_names() {
    std::ifstream in(TAMRIN_SOURCE_DIR "/engine/api/exports.map");
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text = std::regex_replace(buffer.str(), std::regex(R"(/\*[\s\S]*?\*/)"), "");
    size_t from = text.find("global:");
    size_t to = text.find("local:");
    if (from == std::string::npos || to == std::string::npos) return {};
    std::string section = text.substr(from + 7, to - from - 7);
    std::set<std::string> names;
    std::regex name(R"([A-Za-z_][A-Za-z0-9_]*)");
    for (auto it = std::sregex_iterator(section.begin(), section.end(), name);
         it != std::sregex_iterator(); ++it)
        names.insert(it->str());
    return names;
}

TEST(Ordinals, TableAndExportListNameTheSameFunctions) {
    std::set<std::string> map = exported_names();
    ASSERT_FALSE(map.empty());
    std::set<std::string> table;
    for (const OrdinalEntry& e : OrdinalTable) {
        ASSERT_NE(e.name, nullptr) << "the table has fewer entries than kOrdinalCount";
        EXPECT_TRUE(map.count(e.name)) << e.name << " has an ordinal but is not exported";
        EXPECT_TRUE(table.insert(e.name).second) << e.name << " appears twice";
    }
    for (const std::string& name : map) {
        bool by_name_only = name == "RexxAllocateMemory" || name == "RexxFreeMemory" ||
                            name == "TamrinTerminalConsole" || name == "TamrinHaltPending";
        EXPECT_EQ(table.count(name) == 0, by_name_only) << name;
    }
}

TEST(Ordinals, FillExactlyTheFixedSlots) {
    for (int ordinal = 0; ordinal <= 70; ++ordinal) {
        bool used = (ordinal >= 2 && ordinal <= 33) || (ordinal >= 58 && ordinal <= 64);
        const char* name = export_name(ordinal);
        EXPECT_EQ(name != nullptr, used) << "ordinal " << ordinal;
        if (name) {
            EXPECT_EQ(export_ordinal(name), ordinal) << name;
        }
    }
}

TEST(Ordinals, LookupByName) {
    struct Case {
        const char* name;
        int ordinal;
    } cases[] = {
        {"RexxStart", 2},           {"RexxRegisterSubcomDll", 19}, {"RexxAddMacro", 21},
        {"RexxClearMacroSpace", 27}, {"RegisterDllScb", 28},       {"Rexx", 30},
        {"RexxAppendObjectToFile", 33}, {"RexxCreateQueue", 58},   {"RexxStdInput", 64},
        // by name only, wrong case, near misses
        {"RexxFreeMemory", 0}, {"rexxstart", 0}, {"RexxStartX", 0}, {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(export_ordinal(c.name), c.ordinal) << c.name;
}

}  // namespace
