// The argument list of a request's program: the query string of a GET, or
// the posted body, split at commas. Splitting works on the counted text, so
// NUL bytes in a body are data like any other byte.
#pragma once

#include <string_view>
#include <vector>

namespace halix {

// Each comma-separated piece, with its leading blanks skipped, is one
// argument; the pieces point into text. An empty text gives no arguments.
std::vector<std::string_view> split_arguments(std::string_view text);

}  // namespace halix
