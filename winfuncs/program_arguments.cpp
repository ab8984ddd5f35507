// Argument words of a command text (program_arguments.h).
#include "winfuncs/program_arguments.h"

namespace fendel {

void append_program_words(std::string_view text, std::vector<std::string>* words) {
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        if (i >= text.size()) break;
        std::string word;
        bool quoted = false;
        for (; i < text.size() && (quoted || (text[i] != ' ' && text[i] != '\t')); ++i) {
            if (text[i] == '"') {
                quoted = !quoted;
            } else {
                word += text[i];
            }
        }
        words->push_back(std::move(word));
    }
}

}  // namespace fendel
