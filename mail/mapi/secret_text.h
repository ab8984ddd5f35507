// A secret held in memory only: wiped before its storage is given back.
//
// Passwords of mail sessions live in these and nowhere else; nothing copies
// one into a log, a trace line or an error text.
#pragma once

#include <string.h>

#include <string>
#include <string_view>

namespace mapi {

class SecretText {
public:
    SecretText() = default;
    explicit SecretText(std::string_view text) { assign(text); }
    ~SecretText() { wipe(); }
    SecretText(const SecretText& other) { assign(other.view()); }
    SecretText& operator=(const SecretText& other) {
        if (this != &other) assign(other.view());
        return *this;
    }

    void assign(std::string_view text) {
        wipe();
        // Reserved first, so that the appends below never reallocate and
        // leave an unwiped copy behind.
        text_.reserve(text.size() + 1);
        text_.append(text);
    }
    void wipe() {
        if (text_.capacity()) explicit_bzero(text_.data(), text_.capacity());
        text_.clear();
    }
    bool empty() const { return text_.empty(); }
    std::string_view view() const { return text_; }
    const char* c_str() const { return text_.c_str(); }

private:
    std::string text_;
};

}  // namespace mapi
