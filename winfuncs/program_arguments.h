// The argument words of a program text and its parameters, as the programs
// the package starts were written to read their command line: blanks
// separate words, double quotes group blanks into a word and are removed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fendel {

void append_program_words(std::string_view text, std::vector<std::string>* words);

}  // namespace fendel
