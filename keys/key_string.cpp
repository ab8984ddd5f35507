// The key-string parser (notation in key_string.h). A recursive descent over
// elements; every queue insertion goes through one place that enforces the
// queue's size.
#include "keys/key_string.h"

#include "keys/virtual_keys.h"

namespace tappin {

namespace {

// Counts above this read as this: the queue is full long before.
constexpr unsigned kCountCeiling = kMaxQueueEntries + 1;

class Parser {
public:
    Parser(std::string_view keys, const KeyboardLayout& layout, std::vector<int>* queue)
        : keys_(keys), layout_(layout), queue_(queue) {}

    int parse_all() {
        while (pos_ < keys_.size()) {
            if (int rc = element()) return rc;
        }
        return kPlayed;
    }

private:
    int push(int code) {
        if (queue_->size() >= kMaxQueueEntries) return kTooManyKeys;
        queue_->push_back(code);
        return kPlayed;
    }

    int push_char(unsigned char c) {
        KeyStroke stroke;
        if (!layout_.key_for_char(c, &stroke)) return kUnknownKeyName;
        if (!stroke.shift) return push(stroke.code);
        if (int rc = push(VK_SHIFT)) return rc;
        if (int rc = push(stroke.code)) return rc;
        return push(VK_SHIFT);
    }

    // One element at pos_; pos_ is at the end of the string when none is left.
    int element() {
        if (pos_ >= keys_.size()) return kPlayed;
        unsigned char c = static_cast<unsigned char>(keys_[pos_++]);
        switch (c) {
        case '+': return modified(VK_SHIFT);
        case '^': return modified(VK_CONTROL);
        case '%': return modified(VK_MENU);
        case '(': return group();
        case '~': return push(VK_RETURN);
        case '{': return braced();
        default: return push_char(c);
        }
    }

    int modified(int modifier) {
        if (int rc = push(modifier)) return rc;
        if (int rc = element()) return rc;
        return push(modifier);
    }

    int group() {
        for (;;) {
            if (pos_ >= keys_.size()) return kGroupUnclosed;
            if (keys_[pos_] == ')') {
                ++pos_;
                return kPlayed;
            }
            if (int rc = element()) return rc;
        }
    }

    // After "{": NAME, then "}" or one blank, a count and everything up to
    // the next "}". A "}" right after the "{" belongs to the name.
    int braced() {
        size_t start = pos_;
        size_t end = start;
        if (end < keys_.size() && keys_[end] == '}') ++end;
        while (end < keys_.size() && keys_[end] != '}' && keys_[end] != ' ') ++end;
        if (end >= keys_.size()) return kBraceUnclosed;
        std::string_view name = keys_.substr(start, end - start);

        int code = key_name_code(name);
        if (code == 0 && name.size() != 1) return kUnknownKeyName;

        unsigned count = 1;
        pos_ = end;
        if (keys_[pos_] == ' ') {
            ++pos_;
            count = 0;
            while (pos_ < keys_.size() && keys_[pos_] >= '0' && keys_[pos_] <= '9') {
                count = count * 10 + unsigned(keys_[pos_++] - '0');
                if (count > kCountCeiling) count = kCountCeiling;
            }
            if (count == 0) return kBadRepeatCount;
            size_t close = keys_.find('}', pos_);
            if (close == std::string_view::npos) return kBraceUnclosed;
            pos_ = close;
        }
        ++pos_;  // the "}"

        for (unsigned i = 0; i < count; ++i) {
            int rc = code ? push(code) : push_char(static_cast<unsigned char>(name[0]));
            if (rc) return rc;
        }
        return kPlayed;
    }

    std::string_view keys_;
    const KeyboardLayout& layout_;
    std::vector<int>* queue_;
    size_t pos_ = 0;
};

}  // namespace

int parse_key_string(std::string_view keys, const KeyboardLayout& layout, std::vector<int>* queue) {
    queue->clear();
    return Parser(keys, layout, queue).parse_all();
}

}  // namespace tappin
