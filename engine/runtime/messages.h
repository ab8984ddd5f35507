// REXX error messages: the text of each error number 1 to 99. Error messages
// and the ERRORTEXT built-in read the same table.
#pragma once

#include <string_view>

constexpr int kHighestError = 99;  // the highest number with a table slot

// The message of error n; empty for a number without a text (including every
// number outside 1 to 99). Used at compile and run time, and by ERRORTEXT.
std::string_view error_text(int n);

// The message as reported during initialisation or loading, where a number
// without a text shows "Error# > highest_error".
std::string_view error_text_for_loading(int n);
