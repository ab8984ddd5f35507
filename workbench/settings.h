// The workbench's settings: values under "Software\Zendrik\Rexx\<section>"
// of the current user's settings store.
//
// A number reads from a 32-bit number value or from decimal text; a missing
// key or value, or one of another kind, gives the caller's default. The
// workbench always writes text, creating the key when needed.
#pragma once

#include <cstdint>
#include <string>

namespace orvane {

constexpr const char* kExecOptions = "ExecOptions";
constexpr const char* kOrvaneSection = "Orvane";

int32_t read_number(const char* section, const char* name, int32_t default_value);
// The value's text (a number value reads as its decimal text); default_value
// when missing.
std::string read_text(const char* section, const char* name, const std::string& default_value = "");
// True when written.
bool write_text(const char* section, const char* name, const std::string& text);
bool write_number(const char* section, const char* name, int32_t value);

}  // namespace orvane
