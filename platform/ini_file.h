// Profile (INI) files: sections of "key=value" lines, read without regard
// to ASCII case of section and key names.
//
// Reading never locks: a file is only ever replaced whole (by rename), so a
// reader sees one complete version. Each change takes an exclusive flock on
// the file, reads it, writes the whole new text to a temporary file in the
// same directory and renames that over the file, then releases the lock; a
// writer that got the lock on a file already replaced starts again on the
// new one. So changes from several processes at once are applied one after
// the other and none is lost. A new file is made with mode 0600 in an
// existing directory (none is made here); a replaced file keeps its mode.
//
// Lines that are neither a section heading nor a key line (comments starting
// with ";", blank lines) are kept as they are. A section or key that appears
// twice is read at its first appearance. Keys and values are read with their
// surrounding blanks removed; a value written with blanks at either end or
// with quotes around it is written between double quotes, which reading
// removes.
//
// Names and values never hold CR, LF or NUL (they would make further lines
// of the file); a section name never holds "]", a key never "=" or starts
// with ";" or "[", and neither is empty. Changes with such texts are refused
// (kIniInvalidText) and leave the file untouched.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Result codes of the changes.
constexpr int kIniSuccess = 0;
constexpr int kIniNotFound = 2;       // the file's directory is missing (reading: the file)
constexpr int kIniAccessDenied = 5;   // the file or its directory refused access
constexpr int kIniInvalidText = 87;   // a name or value holds a forbidden character
constexpr int kIniWriteFailed = 29;   // the new text could not be written whole

// The value of key in section; nullopt when the file, section or key is
// missing.
std::optional<std::string> ini_read(const std::string& file, std::string_view section, std::string_view key);
// The key names of a section, in file order (empty when it is missing).
std::vector<std::string> ini_keys(const std::string& file, std::string_view section);
// The section names, in file order.
std::vector<std::string> ini_sections(const std::string& file);

// Sets key to value in section, adding the section or key when missing.
int ini_write(const std::string& file, std::string_view section, std::string_view key, std::string_view value);
// Removes one key (nothing to remove is success).
int ini_delete_key(const std::string& file, std::string_view section, std::string_view key);
// Removes a section with all its keys (nothing to remove is success).
int ini_delete_section(const std::string& file, std::string_view section);

// Whether a text may be a section name, a key or a value (see above).
bool ini_valid_section(std::string_view section);
bool ini_valid_key(std::string_view key);
bool ini_valid_value(std::string_view value);

}  // namespace platform
