// Splitting a request's argument text (see request_args.h).
#include "webext/request_args.h"

namespace halix {

std::vector<std::string_view> split_arguments(std::string_view text) {
    std::vector<std::string_view> pieces;
    if (text.empty()) return pieces;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        std::string_view piece = text.substr(start, comma == std::string_view::npos ? std::string_view::npos
                                                                                     : comma - start);
        size_t first = piece.find_first_not_of(' ');
        // A blank piece becomes an empty view that still points into text and keeps its position;
        // trailing blanks stay, so "a, b ,," gives "a", "b ", "" and "".
        pieces.push_back(first == std::string_view::npos ? piece.substr(piece.size()) : piece.substr(first));
        if (comma == std::string_view::npos) break;
        // After a final comma start equals text.size(), which substr still accepts, so one last
        // empty piece is added.
        start = comma + 1;
    }
    return pieces;
}

}  // namespace halix
