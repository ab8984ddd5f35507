// A reader of the registration area file for the tests: the header fields
// and each list walked with every check a sound area passes, so a test can
// tell a consistent area from a damaged one without trusting the engine's
// own reader.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace area_image {

constexpr uint32_t kSize = 65536;
constexpr uint32_t kFirstBlock = 312;
constexpr uint32_t kRecordBytes = 44;
constexpr const char* kFileName = "Z~RxRegs.map";

enum : uint32_t {
    LAST_BLOCK = 20,
    NEXT_FREE = 24,
    SIZE = 28,
    BLOCKS = 32,
    DROPPED = 36,
};

struct Record {
    uint32_t offset;
    std::string name, module, procedure;
};

struct Image {
    std::vector<uint8_t> bytes;
    bool read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
        return bytes.size() >= kSize;
    }
    bool write(const std::string& path) const {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return bool(out);
    }
    uint32_t get(uint32_t off) const {
        return uint32_t(bytes[off]) | uint32_t(bytes[off + 1]) << 8 | uint32_t(bytes[off + 2]) << 16 |
               uint32_t(bytes[off + 3]) << 24;
    }
    void put(uint32_t off, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[off + i] = uint8_t(v >> (8 * i));
    }
    std::string text(uint32_t off) const {
        return off ? std::string(reinterpret_cast<const char*>(bytes.data()) + off) : std::string();
    }

    // The records of list [kind], newest first. False when the list breaks a
    // rule of a sound area: offsets inside the allocated part and past the
    // header, texts right behind the record and NUL-terminated inside it,
    // links only to older blocks.
    bool list(int kind, std::vector<Record>* out) const {
        out->clear();
        uint32_t limit = get(NEXT_FREE);
        if (limit < kFirstBlock || limit > kSize) return false;
        uint32_t prev = kSize;
        for (uint32_t off = get(4 * uint32_t(kind)); off; off = get(off)) {
            if (off >= prev || off < kFirstBlock || off + kRecordBytes > limit) return false;
            prev = off;
            uint32_t name = get(off + 4), module = get(off + 8), procedure = get(off + 12);
            if (name != off + kRecordBytes) return false;
            uint32_t cursor = name;
            for (uint32_t t : {name, module, procedure}) {
                if (!t) continue;
                if (t != cursor) return false;
                const void* nul = std::memchr(bytes.data() + t, 0, limit - t);
                if (!nul) return false;
                cursor = uint32_t(static_cast<const uint8_t*>(nul) - bytes.data()) + 1;
            }
            out->push_back({off, text(name), text(module), text(procedure)});
        }
        return true;
    }
};

}  // namespace area_image
