// Variables: balanced trees of variable nodes per routine level, the symbol
// cache, compound-name derivation, and the REXX operations on variables.
//
// Tree order is key length first, then the key bytes. The trees are AVL trees
// kept by subtree heights; insertion walks down with an explicit path so no
// recursion depends on the tree's size. With heights bounded by about 1.44
// log2(n), kMaxTreeDepth is never reached by any tree that fits in memory; it
// stays as a guard against a corrupted tree.
#include "engine/runtime/variables.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#include "engine/compiler/errors.h"
#include "engine/compiler/storage.h"

TraceValueHook trace_value_hook = nullptr;

namespace {

constexpr int kMaxTreeDepth = 64;

// ---- Characters -----------------------------------------------------------

// Each character of a symbol in upper case; 0 for a character that is none.
constexpr auto kSymbolUpper = [] {
    std::array<char, 256> table{};
    for (int c = 0; c < 256; ++c) {
        bool symbolic = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '@' || c == '!' || c == '#' || c == '$' || c == '.' || c == '?' || c == '_';
        if (symbolic) table[c] = char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    return table;
}();

inline bool is_symbol_char(unsigned char c) { return kSymbolUpper[c] != 0; }

char upper_char(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// ---- Nodes and trees ------------------------------------------------------

// Keys compare by length, then by their first 8 bytes read as one big-endian
// number, then by the rest: most comparisons decide on two integers.
struct Key {
    const char* text;
    uint32_t length;
    uint64_t prefix;
};

uint64_t key_prefix(const char* text, uint32_t length) {
    static_assert(std::endian::native == std::endian::little);
    uint64_t p = 0;
    std::memcpy(&p, text, std::min<uint32_t>(length, 8));
    return __builtin_bswap64(p);  // the first byte most significant
}

inline Key make_key(const char* text, uint32_t length) { return {text, length, key_prefix(text, length)}; }

inline int compare_key(const Key& k, const Variable* n) {
    if (k.length != n->name.length) return k.length < n->name.length ? -1 : 1;
    if (k.prefix != n->prefix) return k.prefix < n->prefix ? -1 : 1;
    if (k.length <= 8) return 0;
    return std::memcmp(k.text + 8, n->name.payload.text + 8, k.length - 8);
}

void* tails_alloc(StemTails* t, size_t bytes);

// Sizes of tail nodes (see variables.h): a slot's node ends before `left`,
// a node of the hash table before `tails` or, when it may go into the
// number index (VAR_NUMBERED), before `prefix`. A hashed node finds its key
// prefix in its name.
constexpr size_t kSlotNodeBytes = offsetof(Variable, left);
constexpr size_t kHashedNodeBytes = offsetof(Variable, tails);
constexpr size_t kNumberedNodeBytes = offsetof(Variable, prefix);
static_assert(kSlotNodeBytes % alignof(Variable) == 0 && kHashedNodeBytes % alignof(Variable) == 0 &&
              kNumberedNodeBytes % alignof(Variable) == 0);

// A node with its name; tail nodes come from their stem's arena. `room`
// bytes right behind the node are left for the caller (a long name follows
// them). `NodeBytes`: sizeof(Variable), or the size of a tail node, which
// then has only the fields that fit. A tail node's long name is zero padded
// to whole 8 bytes, so its first 8 bytes can be read as one word.
template <size_t NodeBytes = sizeof(Variable)>
Variable* node_new(const Key& k, uint8_t flags, StemTails* arena = nullptr, size_t room = 0) {
    constexpr size_t node_bytes = NodeBytes;
    const char* key = k.text;
    uint32_t length = k.length;
    size_t extra = length > kInlineLength ? length : 0;
    Variable* n;
    if (arena) {
        n = static_cast<Variable*>(tails_alloc(arena, node_bytes + room + extra));
    } else {
        n = static_cast<Variable*>(run_heap_alloc(node_bytes + room + extra));
        if (!n) memory_full(22, 3);
    }
    // Every field is set here: a node made per variable of every PROCEDURE
    // level is not worth clearing first.
    n->name = ValueDesc{};
    n->name.length = length;
    n->name.flags = VF_CLASSIFIED;
    if (extra) {
        char* text = reinterpret_cast<char*>(n) + node_bytes + room;
        if constexpr (node_bytes != sizeof(Variable)) std::memset(text + (length - 1) / 8 * 8, 0, 8);
        std::memcpy(text, key, length);
        n->name.payload.text = text;
    } else {
        // A short name is the key prefix's bytes, zero padded as an inline
        // text is.
        uint64_t bytes = __builtin_bswap64(k.prefix);
        std::memcpy(n->name.payload.chars, &bytes, sizeof bytes);
    }
    n->value = NullValue;
    n->alias = nullptr;
    n->flags = flags;
    n->height = 1;
    if constexpr (node_bytes == kSlotNodeBytes) return n;
    n->left = nullptr;
    n->right = nullptr;
    if constexpr (node_bytes == kHashedNodeBytes) return n;
    n->tails = nullptr;  // `number` of a numbered tail: set when it is indexed
    if constexpr (node_bytes == sizeof(Variable)) n->prefix = k.prefix;
    return n;
}

inline int height(const Variable* n) { return n ? n->height : 0; }

inline void fix_height(Variable* n) { n->height = uint8_t(1 + std::max(height(n->left), height(n->right))); }

Variable* rotate_right(Variable* n) {
    Variable* l = n->left;
    n->left = l->right;
    l->right = n;
    fix_height(n);
    fix_height(l);
    return l;
}

Variable* rotate_left(Variable* n) {
    Variable* r = n->right;
    n->right = r->left;
    r->left = n;
    fix_height(n);
    fix_height(r);
    return r;
}

void rebalance(Variable** link) {
    Variable* n = *link;
    int balance = height(n->left) - height(n->right);
    if (balance > 1) {
        if (height(n->left->left) < height(n->left->right)) n->left = rotate_left(n->left);
        *link = rotate_right(n);
    } else if (balance < -1) {
        if (height(n->right->right) < height(n->right->left)) n->right = rotate_right(n->right);
        *link = rotate_left(n);
    } else {
        fix_height(n);
    }
}

Variable* tree_find(Variable* n, const char* key, uint32_t length) {
    Key k = make_key(key, length);
    while (n) {
        int c = compare_key(k, n);
        if (c == 0) return n;
        n = c < 0 ? n->left : n->right;
    }
    return nullptr;
}

// `Room`: bytes left behind a node made here (see node_new); a constant, so
// the common case passes nothing more.
template <size_t Room = 0>
Variable* tree_find_or_insert(Variable** root, const char* key, uint32_t length, uint8_t flags,
                              bool* created = nullptr, StemTails* arena = nullptr) {
    Key k = make_key(key, length);
    Variable** path[kMaxTreeDepth];
    int depth = 0;
    Variable** link = root;
    while (Variable* n = *link) {
        int c = compare_key(k, n);
        if (c == 0) return n;
        if (depth == kMaxTreeDepth) internal_error(2);
        path[depth++] = link;
        link = c < 0 ? &n->left : &n->right;
    }
    Variable* node = node_new(k, flags, arena, Room);
    *link = node;
    if (created) *created = true;
    // After an insertion one rotation restores the old height; above the first
    // node whose height is unchanged nothing needs fixing.
    while (depth > 0) {
        Variable** up = path[--depth];
        uint8_t before = (*up)->height;
        rebalance(up);
        if ((*up)->height == before) break;
    }
    return node;
}

// Smallest node whose key is greater than key (any node when key is null).
Variable* tree_next(Variable* n, const char* key, uint32_t length) {
    Key k = make_key(key ? key : "", key ? length : 0);
    Variable* best = nullptr;
    while (n) {
        if (!key || compare_key(k, n) < 0) {
            best = n;
            n = n->left;
        } else {
            n = n->right;
        }
    }
    return best;
}

// ---- Tails -----------------------------------------------------------------
//
// Tails are where programs make very many variables, and most of them are
// arrays indexed 0, 1, 2 ... So a stem keeps its tails in two parts: a slot
// array for tails that are whole numbers in their plain form (no sign, no
// leading zero), as long as they are dense, and a hash table for every other
// tail. A numeric tail far beyond the array goes to the table; when the array
// later grows over it, its slot shares the table's node (VAR_SHARED), so a
// tail always has exactly one node.

constexpr uint32_t kFirstSlots = 16;
constexpr uint32_t kFirstBuckets = 16;
constexpr size_t kFirstChunk = 4096;
constexpr size_t kLargestChunk = size_t(1) << 20;

// Tail nodes are never freed one by one, only all of a stem's together, so
// they are cut from chunks owned by the stem.
void* tails_alloc(StemTails* t, size_t bytes) {
    bytes = (bytes + 7) & ~size_t(7);
    if (bytes > t->free_bytes) {
        size_t size = t->chunks ? std::min(t->chunks->size * 2, kLargestChunk) : kFirstChunk;
        size = std::max(size, bytes + sizeof(TailChunk));
        auto* chunk = static_cast<TailChunk*>(run_heap_alloc(size));
        if (!chunk) memory_full(22, 3);
        chunk->next = t->chunks;
        chunk->size = size;
        t->chunks = chunk;
        t->free_at = reinterpret_cast<char*>(chunk + 1);
        t->free_bytes = size - sizeof(TailChunk);
    }
    void* p = t->free_at;
    t->free_at += bytes;
    t->free_bytes -= bytes;
    return p;
}

// The slot index of a tail in plain whole-number form, else -1.
int64_t tail_index(const char* text, uint32_t length) {
    if (length == 0 || length > 9) return -1;
    if (text[0] == '0') return length == 1 ? 0 : -1;
    int64_t v = 0;
    for (uint32_t i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        v = v * 10 + (text[i] - '0');
    }
    return v;
}

bool fits_slots(const StemTails* t, int64_t index) { return index >= 0 && index < int64_t(t->slot_count); }

// Hash of a tail: its first 8 bytes (the key prefix) and every further 8,
// multiplied and folded, then mixed so that every byte reaches the low bits
// that pick the bucket. Short tails ("3.7", "12.40") have their bytes at the
// top of the big-endian prefix, which one multiplication alone never carries
// down: such tails crowded into a few buckets.
uint64_t tail_hash(const Key& k) {
    constexpr uint64_t kMix = 0x9E3779B97F4A7C15ull;
    uint64_t h = (k.prefix ^ k.length) * kMix;
    for (uint32_t at = 8; at < k.length; at += 8) {
        uint64_t w = 0;
        std::memcpy(&w, k.text + at, std::min<uint32_t>(k.length - at, 8));
        h = (h ^ (h >> 29) ^ w) * kMix;
    }
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ull;
    return h ^ (h >> 32);
}

// The first 8 bytes of a tail node's name, zero padded, as a key prefix.
inline uint64_t tail_prefix(const Variable* n) {
    uint64_t bytes;
    std::memcpy(&bytes, n->name.data(), sizeof bytes);
    return __builtin_bswap64(bytes);
}

inline bool same_key(const Key& k, const Variable* n) {
    return n->name.length == k.length && tail_prefix(n) == k.prefix &&
           (k.length <= 8 || std::memcmp(k.text + 8, n->name.payload.text + 8, k.length - 8) == 0);
}

Variable* hash_find(const StemTails* t, const Key& k, uint64_t hash) {
    if (!t->bucket_count) return nullptr;
    for (Variable* n = t->buckets[hash & (t->bucket_count - 1)]; n; n = n->left)
        if (same_key(k, n)) return n;
    return nullptr;
}

// The table's node of k, tried first against the node found or made last:
// a fetch and an assignment of the same element in one clause (n.w = n.w + 1)
// then hash the tail once.
Variable* hash_find(StemTails* t, const Key& k) {
    if (t->recent && same_key(k, t->recent)) return t->recent;
    Variable* n = hash_find(t, k, tail_hash(k));
    if (n) t->recent = n;
    return n;
}

// Doubles the table (makes the first) and chains every node anew.
void hash_grow(StemTails* t) {
    uint32_t count = t->bucket_count ? t->bucket_count * 2 : kFirstBuckets;
    auto* buckets = static_cast<Variable**>(run_heap_alloc_zeroed(count, sizeof(Variable*)));
    if (!buckets) memory_full(22, 3);
    for (Variable* n = t->first; n; n = n->right) {
        Variable*& head = buckets[tail_hash({n->name.data(), n->name.length, tail_prefix(n)}) & (count - 1)];
        n->left = head;
        head = n;
    }
    run_heap_free(t->buckets);
    t->buckets = buckets;
    t->bucket_count = count;
}

// `numbered`: a tail of whole-number parts, made with room for its key in
// the number index.
Variable* hash_find_or_insert(StemTails* t, const Key& k, bool* created, bool numbered) {
    if (t->recent && same_key(k, t->recent)) return t->recent;
    uint64_t hash = tail_hash(k);
    if (Variable* n = hash_find(t, k, hash)) return t->recent = n;
    if (t->hashed >= t->bucket_count) hash_grow(t);
    Variable* n = numbered ? node_new<kNumberedNodeBytes>(k, VAR_NUMBERED, t) : node_new<kHashedNodeBytes>(k, 0, t);
    Variable*& head = t->buckets[hash & (t->bucket_count - 1)];
    n->left = head;
    head = n;
    if (t->last) t->last->right = n;
    else t->first = n;
    t->last = n;
    ++t->hashed;
    *created = true;
    t->recent = n;
    return n;
}

// ---- The number index --------------------------------------------------
//
// Tails of two or three parts that are all whole numbers (a.i.j, cell.r.c,
// m.i.j.k) are looked up by the numbers: one packed key, no digits written,
// no text hashed. The index only remembers nodes that the hash table holds
// under the tail's text, so its entries stay right until the stem's tails
// go as a whole; a tail it lacks is found by its text and then remembered.
// Each part's text must be exactly its number's digits for the key to stand
// for the text: "07" and "-1" are no numbers here.

constexpr uint32_t kFirstNumberEntries = 16;
constexpr int64_t kTwoPartLimit = int64_t(1) << 31;
constexpr int64_t kThreePartLimit = int64_t(1) << 21;
constexpr uint64_t kThreePartMark = uint64_t(1) << 63;

// Packs two parts below kTwoPartLimit or three below kThreePartLimit; the
// mark keeps the two kinds of key apart.
bool number_key(const int64_t* n, uint32_t parts, uint64_t* key) {
    if (parts == 2) {
        if (n[0] < 0 || n[1] < 0 || n[0] >= kTwoPartLimit || n[1] >= kTwoPartLimit) return false;
        *key = uint64_t(n[0]) << 31 | uint64_t(n[1]);
        return true;
    }
    if (parts == 3) {
        for (uint32_t i = 0; i < 3; ++i)
            if (n[i] < 0 || n[i] >= kThreePartLimit) return false;
        *key = kThreePartMark | uint64_t(n[0]) << 42 | uint64_t(n[1]) << 21 | uint64_t(n[2]);
        return true;
    }
    return false;
}

inline uint32_t number_home(uint64_t key, uint8_t shift) {
    return uint32_t((key * 0x9E3779B97F4A7C15ull) >> shift);
}

inline uint32_t number_size(const StemTails* t) {
    return t->number_shift ? uint32_t(1) << (64 - t->number_shift) : 0;
}

// The index holds only node pointers, each node carrying its own key, so it
// adds 8 bytes per entry to a large table of tails; it grows when seven
// eighths full.
Variable* number_find(const StemTails* t, uint64_t key) {
    if (!t || !t->number_shift) return nullptr;
    uint32_t mask = number_size(t) - 1;
    for (uint32_t i = number_home(key, t->number_shift);; i = (i + 1) & mask) {
        Variable* n = t->numbers[i];
        if (!n) return nullptr;
        if (n->number == key) return n;
    }
}

void number_put(Variable** entries, uint8_t shift, Variable* node) {
    uint32_t mask = (uint32_t(1) << (64 - shift)) - 1;
    uint32_t i = number_home(node->number, shift);
    while (entries[i]) i = (i + 1) & mask;
    entries[i] = node;
}

// Enters node, found by its text, as the tail of key. Only a node made
// VAR_NUMBERED has room for the key: any other stays out of the index and is
// always found by its text.
void number_add(StemTails* t, uint64_t key, Variable* node) {
    if (!(node->flags & VAR_NUMBERED)) return;
    uint32_t size = number_size(t);
    if (uint64_t(t->number_count + 1) * 8 > uint64_t(size) * 7) {
        uint32_t grown = size ? size * 2 : kFirstNumberEntries;
        auto* entries = static_cast<Variable**>(run_heap_alloc_zeroed(grown, sizeof(Variable*)));
        if (!entries) memory_full(22, 3);
        uint8_t shift = uint8_t(64 - std::countr_zero(grown));
        for (uint32_t i = 0; i < size; ++i)
            if (t->numbers[i]) number_put(entries, shift, t->numbers[i]);
        run_heap_free(t->numbers);
        t->numbers = entries;
        t->number_shift = shift;
    }
    node->number = key;
    number_put(t->numbers, t->number_shift, node);
    ++t->number_count;
}

// Gives shared slots to hashed nodes whose index the array now covers.
void share_hashed_nodes(StemTails* t) {
    for (Variable* n = t->first; n && t->numeric_hashed; n = n->right) {
        int64_t index = tail_index(n->name.data(), n->name.length);
        if (fits_slots(t, index) && !(n->flags & VAR_SHARED)) {
            n->flags |= VAR_SHARED;
            t->slots[index] = n;
            --t->numeric_hashed;
        }
    }
}

void grow_slots(StemTails* t, int64_t need) {
    uint32_t count = std::max<uint32_t>({uint32_t(need), t->slot_count * 2, kFirstSlots});
    auto* slots = static_cast<Variable**>(run_heap_alloc_zeroed(count, sizeof(Variable*)));
    if (!slots) memory_full(22, 3);
    if (t->slot_count) std::memcpy(slots, t->slots, t->slot_count * sizeof(Variable*));
    run_heap_free(t->slots);
    t->slots = slots;
    t->slot_count = count;
    if (t->numeric_hashed) share_hashed_nodes(t);
}

Variable* tails_find(StemTails* t, const char* key, uint32_t length, int64_t index) {
    if (!t) return nullptr;
    if (fits_slots(t, index)) return t->slots[index];
    return hash_find(t, make_key(key, length));
}

Variable* tails_find_or_insert(StemTails** tails, const char* key, uint32_t length, int64_t index,
                               bool numbered = false) {
    StemTails* t = *tails;
    if (!t) {
        t = static_cast<StemTails*>(run_heap_alloc_zeroed(1, sizeof(StemTails)));
        if (!t) memory_full(22, 3);
        *tails = t;
    }
    if (index >= 0) {
        // Grow only where the array stays dense: the next index, or close.
        if (!fits_slots(t, index) && index <= int64_t(t->slot_count) * 2 + int64_t(kFirstSlots))
            grow_slots(t, index + 1);
        if (fits_slots(t, index)) {
            Variable*& slot = t->slots[index];
            if (!slot) slot = node_new<kSlotNodeBytes>(make_key(key, length), 0, t);
            return slot;
        }
    }
    bool created = false;
    Variable* n = hash_find_or_insert(t, make_key(key, length), &created, numbered);
    if (created && index >= 0) ++t->numeric_hashed;
    return n;
}

// The tail after `key` (the first when key is null): the slots in index
// order, then the hashed nodes in the order made, without the nodes the slots
// share. A key that is no longer there (the tails were discarded since)
// continues with the first hashed node.
Variable* tails_next(StemTails* t, const char* key, uint32_t length) {
    if (!t) return nullptr;
    int64_t index = key ? tail_index(key, length) : -1;
    Variable* n = t->first;
    if (!key || fits_slots(t, index)) {
        for (uint32_t i = key ? uint32_t(index + 1) : 0; i < t->slot_count; ++i)
            if (t->slots[i]) return t->slots[i];
    } else if (Variable* at = hash_find(t, make_key(key, length))) {
        n = at->right;
    }
    while (n && (n->flags & VAR_SHARED)) n = n->right;
    return n;
}

void free_tail_node(Variable* n, bool drop_targets) {
    if ((n->flags & VAR_ALIAS) && drop_targets) {
        value_free(&n->alias->value);
        n->alias->value = NullValue;
    }
    value_free(&n->value);
}

// Frees a stem's tails; alias nodes only themselves. With `drop_targets` (the
// stem is assigned or dropped) the variables that exposed tails stand for are
// left without value as well.
void tails_free(StemTails* t, bool drop_targets) {
    if (!t) return;
    for (uint32_t i = 0; i < t->slot_count; ++i)
        if (Variable* n = t->slots[i]; n && !(n->flags & VAR_SHARED)) free_tail_node(n, drop_targets);
    for (Variable* n = t->first; n; n = n->right) free_tail_node(n, drop_targets);
    for (TailChunk* c = t->chunks; c;) {
        TailChunk* next = c->next;
        run_heap_free(c);
        c = next;
    }
    run_heap_free(t->buckets);
    run_heap_free(t->slots);
    run_heap_free(t->numbers);
    run_heap_free(t);
}

// Frees a tree: names, own values, tail tables; alias nodes only themselves.
void tree_free(Variable* n) {
    while (n) {
        tree_free(n->left);
        Variable* right = n->right;
        if ((n->flags & VAR_STEM) && n->tails) tails_free(n->tails, false);
        if (n->value.flags & VF_OWNED) value_free(&n->value);
        run_heap_free(n);
        n = right;
    }
}

void discard_tails(Variable* stem) {
    tails_free(stem->tails, true);
    stem->tails = nullptr;
}

inline Variable* real(Variable* n) { return n && (n->flags & VAR_ALIAS) ? n->alias : n; }

inline bool has_value(const Variable* n) { return n && !(n->value.flags & VF_ABSENT); }

// ---- Values in nodes ------------------------------------------------------

// Storage a variable keeps for a shorter text it takes, beyond twice its size.
constexpr size_t kReuseSlackBytes = 32;

// Takes *v into n. The new value is made independent before the old one is
// freed: *v may borrow the very text being replaced (x = x).
void node_take(Variable* n, ValueDesc* v) {
    if (v->flags & VF_ABSENT) {
        value_free(&n->value);
        value_set("", 0, &n->value, false);
        return;
    }
    ValueDesc& cur = n->value;
    if (!(v->flags & (VF_INT | VF_OWNED)) && v->length > kInlineLength && (cur.flags & VF_OWNED)) {
        // A text borrowed from elsewhere (a.j = a.k) goes into the storage the
        // variable already owns when that fits it without much waste.
        uint32_t bytes = (v->flags & VF_SHORT) ? short_form_storage(v->length) : v->length;
        size_t room = value_capacity(cur.payload.text);
        if (room >= bytes && room <= 2 * size_t(bytes) + kReuseSlackBytes) {
            std::memmove(cur.payload.text, v->payload.text, bytes);  // x = x: the same bytes
            ValueDesc taken;
            taken.length = v->length;
            taken.spare = 0;
            taken.flags = uint8_t((v->flags & (VF_WHOLE | VF_NUMBER | VF_CLASSIFIED | VF_SHORT)) | VF_OWNED);
            taken.payload.text = cur.payload.text;
            value_classify(&taken);
            cur = taken;
            return;
        }
    }
    value_own(v);
    v->flags &= uint8_t(~VF_BORROWED);
    value_classify(v);
    value_free(&cur);
    cur = *v;
}

// The characters of a text of up to 4 characters as the 8 payload bytes of
// an inline descriptor, built in a register: the descriptor is then stored
// whole, so reading it back whole does not wait on partial stores.
// Two 16-bit loads, one at each end: for 3 characters they share the middle
// one, which the OR keeps as it is; for 2 they coincide.
inline uint64_t inline_payload(const char* text, uint32_t length) {
    static_assert(std::endian::native == std::endian::little);
    static_assert(kInlineLength == 4);
    if (length >= 2) {
        uint16_t head, tail;
        std::memcpy(&head, text, 2);
        std::memcpy(&tail, text + length - 2, 2);
        return uint64_t(head) | (uint64_t(tail) << (8 * (length - 2)));
    }
    return length ? uint64_t(static_cast<unsigned char>(text[0])) : 0;
}

// Copies a short text that may overlap its destination: both halves are
// loaded before either is stored.
inline void move_short(char* to, const char* from, uint32_t length) {
    if (length >= 8 && length <= 16) {
        uint64_t head, tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + length - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + length - 8, &tail, 8);
    } else if (length >= 4 && length < 8) {
        uint32_t head, tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + length - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + length - 4, &tail, 4);
    } else {
        std::memmove(to, from, length);
    }
}

// A text that starts with a letter is never a number: classified at once.
inline uint8_t word_class(const char* text, uint32_t length) {
    char first = length ? text[0] : '0';
    return ((first | 0x20) >= 'a' && (first | 0x20) <= 'z') ? VF_CLASSIFIED : 0;
}

// Whether every byte of x is a digit: xor with '0' leaves 0..9 in a digit's
// byte, and adding 0x76 sets the top bit of any byte that was 10 or more (a
// byte already past 0x7F has it set). A carry out of a byte only ever starts
// at such a byte, so it cannot hide one.
inline bool all_digits(uint64_t x) {
    constexpr uint64_t kZeros = 0x3030303030303030ull;
    constexpr uint64_t kOver9 = 0x7676767676767676ull;
    constexpr uint64_t kTops = 0x8080808080808080ull;
    x ^= kZeros;
    return (((x + kOver9) | x) & kTops) == 0;
}

constexpr uint8_t kWholeClass = VF_WHOLE | VF_NUMBER | VF_CLASSIFIED;

// The class of a text of unsigned digits only, up to nine of them and no
// leading zero (the usual counts, sizes and keys): a whole number, settled
// here without the full scan. 0 for any other text, which value_classify
// then settles.
// A text of up to four characters, given as its inline payload (the bytes
// past it zero): those bytes are taken as digits.
inline uint8_t inline_digits_class(uint64_t chars, uint32_t length) {
    if (length == 0 || ((chars & 0xFF) == '0' && length > 1)) return 0;
    uint64_t unused = ~uint64_t(0) << (8 * length);
    return all_digits(chars | (0x3030303030303030ull & unused)) ? kWholeClass : 0;
}

// Five to nine characters: two loads, one at each end, that overlap.
inline uint8_t long_digits_class(const char* text, uint32_t length) {
    if (length > 9 || text[0] == '0') return 0;
    if (length >= 8) {
        uint64_t head, tail;
        std::memcpy(&head, text, 8);
        std::memcpy(&tail, text + length - 8, 8);
        return all_digits(head) && all_digits(tail) ? kWholeClass : 0;
    }
    uint32_t head, tail;
    std::memcpy(&head, text, 4);
    std::memcpy(&tail, text + length - 4, 4);
    return all_digits(uint64_t(head) << 32 | tail) ? kWholeClass : 0;
}

// A negative whole number: "-" and one to nine digits, the first not 0. Its
// value, or 1 for any other text. Rarer than the unsigned ones, so a plain
// loop.
inline int32_t negative_whole(const char* text, uint32_t length) {
    if (length < 2 || length > 10 || text[0] != '-' || text[1] == '0') return 1;
    int32_t n = 0;
    for (uint32_t i = 1; i < length; ++i) {
        unsigned d = unsigned(text[i] - '0');
        if (d > 9) return 1;
        n = n * 10 + int32_t(d);
    }
    return -n;
}

// The integer form of a text the tests above found whole: the same text,
// with no storage, and arithmetic takes its integer steps on it at once.
inline ValueDesc whole_value(int32_t n) {
    ValueDesc v;
    v.length = 0;
    v.flags = VF_INT | kWholeClass;
    v.spare = 0;
    v.payload.text = nullptr;
    v.payload.integer = n;
    return v;
}

// The value of one to four digits in the low bytes of chars, first digit
// lowest: shifted up so that four digits stand with leading zeros, then
// combined in pairs and the pairs combined.
inline int32_t inline_digits_value(uint64_t chars, uint32_t length) {
    uint32_t x = (uint32_t(chars) << (8 * (4 - length))) & 0x0F0F0F0Fu;
    uint32_t pairs = (x & 0x00FF00FFu) * 10 + ((x >> 8) & 0x00FF00FFu);
    return int32_t((pairs & 0xFFFF) * 100 + (pairs >> 16));
}

// node_set_text when the text needs new storage.
[[gnu::noinline]] void node_set_new_text(Variable* n, const char* text, uint32_t length) {
    ValueDesc& cur = n->value;
    if (length > kMaxTextLength) memory_full(58, 13);
    size_t room = (cur.flags & VF_OWNED) ? value_capacity(cur.payload.text) : 0;
    ValueDesc v;
    v.length = length;
    v.spare = 0;
    v.flags = VF_OWNED | word_class(text, length);
    if (!(v.flags & VF_CLASSIFIED)) {
        // A whole number needs no block at all.
        bool whole = false;
        int32_t number = 0;
        if (long_digits_class(text, length)) {
            whole = true;
            for (uint32_t i = 0; i < length; ++i) number = number * 10 + (text[i] - '0');
        } else if (text[0] == '-') {
            number = negative_whole(text, length);
            whole = number < 0;
        }
        if (whole) {
            value_free(&cur);
            cur = whole_value(number);
            return;
        }
    }
    if (room >= length && room / 2 <= length) {
        // The variable's own storage is big enough without wasting most of
        // it; text may lie inside that storage.
        std::memmove(cur.payload.text, text, length);
        v.payload.text = cur.payload.text;
    } else {
        char* p = static_cast<char*>(value_alloc(length));
        std::memcpy(p, text, length);
        value_free(&cur);
        v.payload.text = p;
    }
    cur = v;
    if (!(v.flags & VF_CLASSIFIED)) value_classify(&cur);
}

// This is the inner step of PARSE and of every string assignment.
[[gnu::always_inline]] inline void node_set_text(Variable* n, const char* text, uint32_t length) {
    ValueDesc& cur = n->value;
    ValueDesc v;
    v.length = length;
    v.spare = 0;
    v.flags = word_class(text, length);
    if (length <= kInlineLength) {
        // text may be this variable's own, and is null for an empty text.
        uint64_t chars = inline_payload(text, length);
        // Read before the old block goes: text may lie in it.
        int32_t negative = !v.flags && (chars & 0xFF) == '-' ? negative_whole(text, length) : 1;
        if (cur.flags & VF_OWNED) value_free(&cur);
        if (!v.flags) {
            if (length == 0) {
                v.flags = VF_CLASSIFIED;
            } else if (inline_digits_class(chars, length)) {
                cur = whole_value(inline_digits_value(chars, length));
                return;
            } else if (negative < 0) {
                cur = whole_value(negative);
                return;
            }
        }
        std::memcpy(&v.payload, &chars, sizeof chars);
    } else if ((cur.flags & VF_OWNED) && cur.length >= length && cur.length <= 2 * length) {
        // The variable's own storage holds the text; it may lie inside it.
        move_short(cur.payload.text, text, length);
        v.payload.text = cur.payload.text;
        if (!v.flags) v.flags = long_digits_class(v.payload.text, length);
        v.flags |= VF_OWNED;
    } else {
        node_set_new_text(n, text, length);
        return;
    }
    cur = v;
    if (!(v.flags & VF_CLASSIFIED)) value_classify(&cur);
}

void node_drop(Variable* n) {
    value_free(&n->value);
    n->value = NullValue;
    if (n->flags & VAR_STEM) discard_tails(n);
}

// The value handed out by a fetch.
void give_value(const Variable* n, ValueDesc* out, bool borrow) {
    if (borrow)
        *out = value_borrow(&n->value);
    else
        value_copy(&n->value, out);
}

void give_name(const char* text, uint32_t length, ValueDesc* out) { value_set(text, length, out, true); }

// The symbol's own name as a borrowed descriptor.
void give_symbol_name(const SymbolEntry& s, ValueDesc* out) {
    *out = s.name;
    out->flags = 0;
    out->spare = 0;
    if (s.name.length > kInlineLength) out->flags = VF_BORROWED;
    value_classify(out);
}

// ---- Symbol cache ---------------------------------------------------------

// Whether caching a node for s at level a saves the entry it replaces: an
// entry made at a lower level must come back when this level's tree owner
// ends. Level 0 is the main program's, which outlives all others.
inline bool cache_saves_entry(const Activation* a, const SymbolEntry& s) {
    return a->level > 0 && a->level <= kMaxCachedLevel && (s.cache_level != a->level || !s.cached);
}

// `room`: storage for the saved entry inside the node just made for s (it
// goes with the node), else null.
void cache_store(Activation* a, SymbolEntry& s, Variable* node, CacheSave* room = nullptr) {
    uint32_t level = a->level;
    if (level > kMaxCachedLevel) return;
    if (cache_saves_entry(a, s)) {
        CacheSave* save = room;
        if (!save) {
            save = static_cast<CacheSave*>(run_heap_alloc(sizeof(CacheSave)));
            if (!save) memory_full(22, 3);
        }
        save->in_node = room != nullptr;
        save->next = a->cache_saves;
        save->symbol = &s;
        save->node = s.cached;
        save->level = s.cache_level;
        a->cache_saves = save;
    }
    s.cached = node;
    s.cache_level = uint8_t(level);
}

void cache_restore(CacheSave* save) {
    // Newest first, so a symbol saved twice ends with its oldest entry. An
    // entry without symbol was for a symbol the image has dropped since.
    while (save) {
        CacheSave* next = save->next;
        if (save->symbol) {
            save->symbol->cached = save->node;
            save->symbol->cache_level = save->level;
        }
        if (!save->in_node) run_heap_free(save);
        save = next;
    }
}

// Real node of a simple symbol or stem past the cache, which it then holds.
// A node made for a short name at a PROCEDURE level (every variable such a
// level sets) holds the cache entry it saves, so both come and go as one
// block; a longer name would take the node out of the heap's small sizes.
[[gnu::noinline]] Variable* lookup_uncached(Activation* a, SymbolEntry& s, bool create) {
    bool stem = s.kind == SYM_STEM;
    Variable** root = stem ? &a->stem_root : &a->simple_root;
    if (!create) {
        Variable* n = tree_find(*root, s.name.data(), s.name.length);
        if (!n) return nullptr;
        n = real(n);
        cache_store(a, s, n);
        return n;
    }
    uint8_t flags = stem ? VAR_STEM : 0;
    bool created = false;
    Variable* n;
    CacheSave* in_node = nullptr;
    if (s.name.length <= kInlineLength && cache_saves_entry(a, s)) {
        n = tree_find_or_insert<sizeof(CacheSave)>(root, s.name.data(), s.name.length, flags, &created);
        if (created) in_node = reinterpret_cast<CacheSave*>(n + 1);
    } else {
        n = tree_find_or_insert(root, s.name.data(), s.name.length, flags);
    }
    n = real(n);
    cache_store(a, s, n, in_node);
    return n;
}

// Real node of a simple symbol or stem through the cache.
inline Variable* lookup_cached(Activation* a, SymbolEntry& s, bool create) {
    if (s.cached && s.cache_level == a->level) [[likely]] {
        Variable* n = s.cached;
        return (n->flags & VAR_ALIAS) ? n->alias : n;
    }
    return lookup_uncached(a, s, create);
}

// ---- Compound names -------------------------------------------------------

struct TailParts {
    const uint8_t* bytes;
    uint32_t count;
    uint16_t stem_symbol;
};

uint16_t get_u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

TailParts tail_parts(const ProgramImage& image, const SymbolEntry& s) {
    const ValueDesc& lit = image.literals[s.tail_literal];
    TailParts t;
    t.bytes = reinterpret_cast<const uint8_t*>(lit.data());
    t.count = lit.length / 3;
    t.stem_symbol = get_u16(t.bytes + 1);
    return t;
}

void append(DerivedName* d, const char* text, uint32_t length) {
    if (uint64_t(d->length) + length > kMaxDerivedLength) raise_error(30);
    d->reserve(d->length + length);
    std::memcpy(d->text + d->length, text, length);
    d->length += length;
}

void trace_derived(Activation* a, const DerivedName& d) {
    if (trace_value_hook && (a->trace_bits & kTraceIntermediates)) trace_value_hook(a, ">C>", d.text, d.length);
}

// Derives a compound symbol's name at level a; error 30 when too long.
void derive_compound(Activation* a, ProgramImage& image, SymbolEntry& s, DerivedName* d) {
    if (s.tail_literal == kNoTailLiteral) {
        if (derive_name(a, s.name.data(), s.name.length, d) == NAME_INVALID) raise_error(30);
        return;
    }
    TailParts t = tail_parts(image, s);
    const SymbolEntry& stem = image.symbols[t.stem_symbol];
    d->kind = NAME_COMPOUND;
    d->length = 0;
    append(d, stem.name.data(), stem.name.length);
    d->stem_length = d->length;
    bool substituted = false;
    char digits[12];
    for (uint32_t i = 1; i < t.count; ++i) {
        const uint8_t* part = t.bytes + 3 * i;
        uint16_t index = get_u16(part + 1);
        if (i > 1) append(d, ".", 1);
        std::string_view text;
        if (part[0] == kTailPartConstant) {
            text = value_text_into(&image.literals[index], digits);
        } else {
            SymbolEntry& var = image.symbols[index];
            Variable* n = lookup_cached(a, var, false);
            if (has_value(n)) {
                text = value_text_into(&n->value, digits);
                substituted = true;
            } else {
                text = var.name.view();
            }
        }
        append(d, text.data(), uint32_t(text.size()));
    }
    d->text[d->length] = '\0';
    if (substituted) trace_derived(a, *d);
}

// The real stem node for a derived compound or stem name at level a.
Variable* stem_node(Activation* a, const DerivedName& d, bool create) {
    Variable* n = create ? tree_find_or_insert(&a->stem_root, d.text, d.stem_length, VAR_STEM)
                         : tree_find(a->stem_root, d.text, d.stem_length);
    return real(n);
}

Variable* tail_node(Variable* stem, const DerivedName& d, bool create) {
    const char* tail = d.text + d.stem_length;
    uint32_t length = d.length - d.stem_length;
    int64_t index = tail_index(tail, length);
    Variable* n = create ? tails_find_or_insert(&stem->tails, tail, length, index)
                         : tails_find(stem->tails, tail, length, index);
    return real(n);
}

// Real node of a derived name at level a (the tail node for a compound).
Variable* lookup_derived(Activation* a, const DerivedName& d, bool create) {
    switch (d.kind) {
        case NAME_SIMPLE: {
            Variable* n = create ? tree_find_or_insert(&a->simple_root, d.text, d.length, 0)
                                 : tree_find(a->simple_root, d.text, d.length);
            return real(n);
        }
        case NAME_STEM:
            return stem_node(a, d, create);
        case NAME_COMPOUND: {
            Variable* stem = stem_node(a, d, create);
            return stem ? tail_node(stem, d, create) : nullptr;
        }
        default:
            return nullptr;
    }
}

// Fetch of a compound: the tail's value, else the stem's, else no value.
bool fetch_compound(Variable* stem, Variable* tail, ValueDesc* out, bool borrow) {
    if (has_value(tail)) {
        give_value(tail, out, borrow);
        return true;
    }
    if (has_value(stem)) {
        give_value(stem, out, borrow);
        return true;
    }
    return false;
}

// Turns `mine` into an alias of `theirs` (both real, distinct). Its own value
// and tails are discarded without touching what they stood for.
void make_alias(Variable* mine, Variable* theirs) {
    value_free(&mine->value);
    mine->value = NullValue;
    if (mine->flags & VAR_STEM) {
        tails_free(mine->tails, false);
        mine->tails = nullptr;
    }
    mine->flags |= VAR_ALIAS;
    mine->alias = theirs;
}

// Exposes a derived name; returns the caller's real node.
Variable* expose_derived(Activation* a, const DerivedName& d) {
    Activation* caller = a->caller;
    if (!caller) internal_error(8);
    if (d.kind == NAME_COMPOUND) {
        Variable* their_stem = stem_node(caller, d, true);
        Variable* my_stem = stem_node(a, d, true);
        Variable* theirs = tail_node(their_stem, d, true);
        if (my_stem == their_stem) return theirs;
        const char* tail = d.text + d.stem_length;
        uint32_t length = d.length - d.stem_length;
        Variable* mine = tails_find_or_insert(&my_stem->tails, tail, length, tail_index(tail, length));
        if (real(mine) != theirs) make_alias(mine, theirs);
        return theirs;
    }
    bool stem = d.kind == NAME_STEM;
    uint32_t length = stem ? d.stem_length : d.length;
    uint8_t flags = stem ? VAR_STEM : 0;
    Variable* theirs = real(tree_find_or_insert(stem ? &caller->stem_root : &caller->simple_root, d.text, length, flags));
    Variable* mine = tree_find_or_insert(stem ? &a->stem_root : &a->simple_root, d.text, length, flags);
    if (real(mine) != theirs) make_alias(mine, theirs);
    return theirs;
}

void remember_key(std::string* key, const Variable* n) { key->assign(n->name.data(), n->name.length); }

void name_of_node(const Variable* n, uint8_t kind, DerivedName* d) {
    d->kind = kind;
    d->reserve(n->name.length);
    d->length = n->name.length;
    d->stem_length = kind == NAME_STEM ? n->name.length : 0;
    std::memcpy(d->text, n->name.data(), n->name.length);
    d->text[d->length] = '\0';
}

enum SlotLookup : uint8_t {
    LOOKUP_FIND,
    LOOKUP_CREATE,
};

// The fast path of a compound symbol with one tail part (a.i, a.key, a.7):
// its tail node, reached without building the derived name: a whole-number
// tail through the stem's slot array, any other through its hash table, both
// keyed by the part's value as it stands. Null when the path does not apply
// or, for a find, there is no such tail; *stem_found (when asked) is then the
// stem whenever the path applied, so a fetch can still answer with the stem's
// value. Tracing wants the derived name, and a name too long wants its
// error: both take the full path.
[[gnu::noinline]] Variable* parts_tail_of(Activation* a, ProgramImage& image, SymbolEntry& s, SlotLookup mode,
                        Variable** stem_found);

// A tail part that is a non-negative integer form: a constant, or a simple
// variable found through its symbol's cache (whose node is real).
inline bool int_part(const Activation* a, const ProgramImage& image, const uint8_t* part, int64_t* out) {
    uint16_t index = get_u16(part + 1);
    const ValueDesc* v;
    if (part[0] == kTailPartConstant) {
        v = &image.literals[index];
    } else {
        const SymbolEntry& var = image.symbols[index];
        if (!var.cached || var.cache_level != a->level) return false;
        v = &var.cached->value;
    }
    *out = v->payload.integer;
    return (v->flags & VF_INT) && *out >= 0;
}

// The tail of a.i.j, where i and j are integer forms, when the number
// index already has it; null leaves the lookup to parts_tail_of.
inline Variable* indexed_pair_of(Activation* a, ProgramImage& image, const uint8_t* parts, Variable** stem_found) {
    int64_t n[2];
    uint64_t key;
    if (!int_part(a, image, parts + 3, &n[0]) || !int_part(a, image, parts + 6, &n[1]) ||
        !number_key(n, 2, &key) || (a->trace_bits & kTraceIntermediates))
        return nullptr;
    SymbolEntry& stem_symbol = image.symbols[get_u16(parts + 1)];
    if (!stem_symbol.cached || stem_symbol.cache_level != a->level) return nullptr;
    Variable* stem = real(stem_symbol.cached);
    Variable* tail = number_find(stem->tails, key);
    if (!tail) return nullptr;
    if (stem_found) *stem_found = stem;
    return real(tail);
}

Variable* single_tail_of(Activation* a, ProgramImage& image, SymbolEntry& s, SlotLookup mode,
                         Variable** stem_found) {
    if (stem_found) *stem_found = nullptr;
    if (s.tail_literal == kNoTailLiteral) return nullptr;
    const ValueDesc& lit = image.literals[s.tail_literal];
    if (lit.length != 6) {
        if (lit.length < 6) return nullptr;
        constexpr uint32_t kTwoPartBytes = 9;
        if (lit.length == kTwoPartBytes)
            if (Variable* n = indexed_pair_of(a, image, reinterpret_cast<const uint8_t*>(lit.data()), stem_found))
                return n;
        return parts_tail_of(a, image, s, mode, stem_found);
    }
    const uint8_t* parts = reinterpret_cast<const uint8_t*>(lit.data());
    uint16_t part = get_u16(parts + 4);
    const ValueDesc* v;
    if (parts[3] == kTailPartConstant) {
        v = &image.literals[part];
    } else {
        if (a->trace_bits & kTraceIntermediates) return nullptr;
        Variable* n = lookup_cached(a, image.symbols[part], false);
        if (!has_value(n)) return nullptr;
        v = &n->value;
    }
    SymbolEntry& stem_symbol = image.symbols[get_u16(parts + 1)];
    Variable* stem = lookup_cached(a, stem_symbol, mode == LOOKUP_CREATE);
    if (!stem) return nullptr;
    StemTails* t = stem->tails;
    int64_t index = -1;
    if (v->flags & VF_INT) {
        index = v->payload.integer;
        if (t && fits_slots(t, index)) {
            if (stem_found) *stem_found = stem;
            if (Variable* n = t->slots[index]) return real(n);
            if (mode != LOOKUP_CREATE) return nullptr;
        }
    }
    char digits[12];
    std::string_view name = value_text_into(v, digits);
    if (uint64_t(stem_symbol.name.length) + name.size() > kMaxDerivedLength) return nullptr;
    if (!(v->flags & VF_INT)) index = tail_index(name.data(), uint32_t(name.size()));
    if (stem_found) *stem_found = stem;
    if (mode != LOOKUP_CREATE) return real(tails_find(t, name.data(), uint32_t(name.size()), index));
    return real(tails_find_or_insert(&stem->tails, name.data(), uint32_t(name.size()), index));
}

// Tails of several parts (a.i.j, rec.k.name) this long or shorter are built
// on the stack; longer ones take the full path.
constexpr uint32_t kShortTailBytes = 96;

// As single_tail_of, for a compound symbol of two or more tail parts: the
// tail alone is built (the parts' values joined by periods, as derivation
// gives them) and the stem is reached through its symbol's cache, so no
// derived name with the stem in front is made. A tail of two or three
// whole-number parts is looked up in the number index first and entered
// there once found by its text.
[[gnu::noinline]] Variable* parts_tail_of(Activation* a, ProgramImage& image, SymbolEntry& s, SlotLookup mode,
                        Variable** stem_found) {
    if (a->trace_bits & kTraceIntermediates) return nullptr;
    TailParts t = tail_parts(image, s);
    uint32_t parts = t.count - 1;
    char tail[kShortTailBytes];
    uint32_t length = 0;
    char digits[12];
    int64_t numbers[3];
    bool numbered = parts <= 3;
    for (uint32_t i = 0; i < parts; ++i) {
        const uint8_t* part = t.bytes + 3 * (i + 1);
        uint16_t index = get_u16(part + 1);
        const ValueDesc* v;
        if (part[0] == kTailPartConstant) {
            v = &image.literals[index];
        } else {
            SymbolEntry& var = image.symbols[index];
            Variable* n = lookup_cached(a, var, false);
            v = has_value(n) ? &n->value : &var.name;
        }
        std::string_view text = value_text_into(v, digits);
        if (numbered) {
            // Most parts that are not integer forms are words, settled by
            // their first character.
            if (v->flags & VF_INT)
                numbers[i] = v->payload.integer;
            else
                numbers[i] = !text.empty() && unsigned(text[0] - '0') < 10
                                 ? tail_index(text.data(), uint32_t(text.size()))
                                 : -1;
            numbered = numbers[i] >= 0;
        }
        uint32_t need = uint32_t(text.size()) + (i > 0);
        if (need > kShortTailBytes - length) return nullptr;
        if (i > 0) tail[length++] = '.';
        std::memcpy(tail + length, text.data(), text.size());
        length += uint32_t(text.size());
    }
    uint64_t key = 0;
    numbered = numbered && number_key(numbers, parts, &key);
    Variable* stem = lookup_cached(a, image.symbols[t.stem_symbol], mode == LOOKUP_CREATE);
    if (!stem) return nullptr;
    if (stem_found) *stem_found = stem;
    if (numbered)
        if (Variable* n = number_find(stem->tails, key)) return real(n);
    // Two or more parts joined by a period are never a slot index.
    constexpr int64_t index = -1;
    Variable* n = mode != LOOKUP_CREATE ? tails_find(stem->tails, tail, length, index)
                                        : tails_find_or_insert(&stem->tails, tail, length, index, numbered);
    if (n && numbered) number_add(stem->tails, key, n);
    return real(n);
}

}  // namespace

// ---- Access by symbol index -----------------------------------------------

Variable* var_lookup(Activation* a, ProgramImage& image, uint16_t symbol, bool create) {
    SymbolEntry& s = image.symbols[symbol];
    if (s.kind != SYM_COMPOUND) return lookup_cached(a, s, create);
    if (Variable* n = single_tail_of(a, image, s, create ? LOOKUP_CREATE : LOOKUP_FIND, nullptr)) return n;
    DerivedName d;
    derive_compound(a, image, s, &d);
    if (s.tail_literal == kNoTailLiteral) return lookup_derived(a, d, create);
    Variable* stem = lookup_cached(a, image.symbols[tail_parts(image, s).stem_symbol], create);
    return stem ? tail_node(stem, d, create) : nullptr;
}

bool var_fetch(Activation* a, ProgramImage& image, uint16_t symbol, ValueDesc* out, bool borrow) {
    SymbolEntry& s = image.symbols[symbol];
    if (s.kind != SYM_COMPOUND) {
        Variable* n = lookup_cached(a, s, false);
        if (has_value(n)) {
            give_value(n, out, borrow);
            return true;
        }
        give_symbol_name(s, out);
        return false;
    }
    Variable* stem_found;
    if (Variable* n = single_tail_of(a, image, s, LOOKUP_FIND, &stem_found); n || stem_found) {
        if (fetch_compound(stem_found, n, out, borrow)) return true;
    }
    DerivedName d;
    derive_compound(a, image, s, &d);
    Variable* stem = s.tail_literal == kNoTailLiteral
                         ? stem_node(a, d, false)
                         : lookup_cached(a, image.symbols[tail_parts(image, s).stem_symbol], false);
    if (stem && fetch_compound(stem, tail_node(stem, d, false), out, borrow)) return true;
    give_name(d.text, d.length, out);
    return false;
}

void var_assign(Activation* a, ProgramImage& image, uint16_t symbol, ValueDesc* value) {
    Variable* n = var_lookup(a, image, symbol, true);
    node_take(n, value);
    if (n->flags & VAR_STEM) discard_tails(n);
}

void var_assign_int(Activation* a, ProgramImage& image, uint16_t symbol, int32_t n) {
    ValueDesc v;
    value_int(n, &v);
    var_assign(a, image, symbol, &v);
}

// var_assign_text past the symbol cache; kept out of line so that the cached
// case (every PARSE target after the first pass) needs few registers.
[[gnu::noinline]] void assign_text_looked_up(Activation* a, ProgramImage& image, uint16_t symbol,
                                            const char* text, uint32_t length) {
    SymbolEntry& s = image.symbols[symbol];
    Variable* n = s.kind == SYM_SIMPLE ? lookup_cached(a, s, true) : var_lookup(a, image, symbol, true);
    node_set_text(n, text, length);
    if (n->flags & VAR_STEM) discard_tails(n);
}

void var_assign_text(Activation* a, ProgramImage& image, uint16_t symbol, const char* text, uint32_t length) {
    SymbolEntry& s = image.symbols[symbol];
    Variable* n = s.cached;  // real, see variables.h
    if (s.kind == SYM_SIMPLE && n && s.cache_level == a->level && !(n->flags & VAR_STEM)) [[likely]] {
        node_set_text(n, text, length);
        return;
    }
    assign_text_looked_up(a, image, symbol, text, length);
}

void var_drop(Activation* a, ProgramImage& image, uint16_t symbol) {
    if (Variable* n = var_lookup(a, image, symbol, false)) node_drop(n);
}

bool var_upper(Activation* a, ProgramImage& image, uint16_t symbol, ValueDesc* name) {
    SymbolEntry& s = image.symbols[symbol];
    Variable* n = var_lookup(a, image, symbol, false);
    if (!has_value(n)) {
        // A compound whose tail has no value but whose stem has one: the tail
        // takes the stem's value, upper-cased.
        if (s.kind == SYM_COMPOUND && var_fetch(a, image, symbol, name, false)) {
            var_assign(a, image, symbol, name);
            n = var_lookup(a, image, symbol, false);
        } else {
            return var_fetch(a, image, symbol, name, false);
        }
    }
    ValueDesc& v = n->value;
    if (v.flags & VF_INT) return true;  // digits and a sign have no case
    char* p = v.data();
    for (uint32_t i = 0; i < v.length; ++i) p[i] = upper_char(p[i]);
    return true;
}

// ---- Levels ---------------------------------------------------------------

void var_procedure(Activation* a) {
    if (a->level_bits & LEVEL_PROCEDURE) raise_error(17);
    if (Activation* caller = a->caller) {
        // Anything this level did to the shared trees before PROCEDURE
        // belongs to the caller.
        caller->simple_root = a->simple_root;
        caller->stem_root = a->stem_root;
        caller->cache_saves = a->cache_saves;
    }
    a->simple_root = nullptr;
    a->stem_root = nullptr;
    a->cache_saves = nullptr;
    a->level_bits |= LEVEL_PROCEDURE;
    ++a->level;
}

void var_leave_level(Activation* a) {
    Activation* caller = a->caller;
    if (!(a->level_bits & LEVEL_PROCEDURE) && caller) {
        caller->simple_root = a->simple_root;
        caller->stem_root = a->stem_root;
        caller->cache_saves = a->cache_saves;
    } else if (caller || !run_heap_current()) {
        // A PROCEDURE level, or the main level outside a run's own heap.
        // Saved entries first: some live in the nodes.
        cache_restore(a->cache_saves);
        tree_free(a->simple_root);
        tree_free(a->stem_root);
    } else {
        // The main level at the end of the run: its nodes, tails and values
        // all live in the run's heap, which is released whole right after,
        // so they are not freed one by one.
        cache_restore(a->cache_saves);
    }
    a->simple_root = nullptr;
    a->stem_root = nullptr;
    a->cache_saves = nullptr;
}

void var_expose(Activation* a, ProgramImage& image, uint16_t symbol) {
    SymbolEntry& s = image.symbols[symbol];
    if (s.kind == SYM_COMPOUND) {
        DerivedName d;
        derive_compound(a, image, s, &d);
        expose_derived(a, d);
        return;
    }
    // A simple symbol or stem: the caller's node is where the symbol's cache
    // entry points when that entry was made at the caller's level (every
    // routine exposing what its caller has just used), else in its tree.
    Activation* caller = a->caller;
    if (!caller) internal_error(8);
    bool stem = s.kind == SYM_STEM;
    uint8_t flags = stem ? VAR_STEM : 0;
    Variable* theirs = s.cached && s.cache_level == caller->level && caller->level <= kMaxCachedLevel
                           ? real(s.cached)
                           : real(tree_find_or_insert(stem ? &caller->stem_root : &caller->simple_root,
                                                      s.name.data(), s.name.length, flags));
    Variable* mine = tree_find_or_insert(stem ? &a->stem_root : &a->simple_root, s.name.data(), s.name.length, flags);
    if (real(mine) != theirs) make_alias(mine, theirs);
    cache_store(a, s, theirs);
}

void var_list(Activation* a, std::string_view words, VarListMode mode) {
    size_t i = 0;
    while (i < words.size()) {
        if (words[i] == ' ') {
            ++i;
            continue;
        }
        size_t start = i;
        while (i < words.size() && words[i] != ' ') ++i;
        const char* word = words.data() + start;
        size_t length = i - start;
        if (!name_is_symbolic(word, length)) raise_error(20);
        DerivedName d;
        if (derive_name(a, word, length, &d) == NAME_INVALID) raise_error(30);
        if (mode == VAR_LIST_EXPOSE)
            expose_derived(a, d);
        else
            var_drop_by_name(a, d);
    }
}

void var_forget_symbols(Activation* a, const SymbolEntry* first, const SymbolEntry* end) {
    auto dropped = [&](const CacheSave* save) { return save->symbol >= first && save->symbol < end; };
    // A level without PROCEDURE continues its caller's list; the part before
    // the caller's head is its own and is freed here, the rest only marked.
    auto shared_part = [](const Activation* b) {
        return (b->level_bits & LEVEL_PROCEDURE) || !b->caller ? nullptr : b->caller->cache_saves;
    };
    CacheSave* stop = shared_part(a);
    for (CacheSave** link = &a->cache_saves; *link && *link != stop;) {
        CacheSave* save = *link;
        if (dropped(save)) {
            *link = save->next;
            if (!save->in_node) run_heap_free(save);
        } else {
            link = &save->next;
        }
    }
    for (Activation* b = a; b; b = b->caller) {
        CacheSave* until = shared_part(b);
        for (CacheSave* save = b->cache_saves; save && save != until; save = save->next)
            if (dropped(save)) save->symbol = nullptr;
    }
}

void var_reset_caches(ProgramImage& image) {
    for (uint32_t i = 0; i < image.symbol_count; ++i) {
        image.symbols[i].cached = nullptr;
        image.symbols[i].cache_level = 0;
    }
}

// ---- Access by name -------------------------------------------------------

uint8_t name_kind(const char* name, size_t length) {
    if (length == 0 || length > kMaxNameLength) return NAME_INVALID;
    const void* dot = std::memchr(name, '.', length);
    if (!dot) return NAME_SIMPLE;
    return static_cast<const char*>(dot) == name + length - 1 ? NAME_STEM : NAME_COMPOUND;
}

bool name_is_symbolic(const char* name, size_t length) {
    if (length == 0 || length > kMaxNameLength) return false;
    for (size_t i = 0; i < length; ++i)
        if (!is_symbol_char(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

uint8_t derive_name(Activation* a, const char* name, size_t length, DerivedName* out) {
    out->kind = NAME_INVALID;
    if (length == 0 || length > kMaxNameLength) return NAME_INVALID;
    // Checked and upper-cased in one pass.
    char upper[kMaxNameLength];
    for (size_t i = 0; i < length; ++i) {
        upper[i] = kSymbolUpper[static_cast<unsigned char>(name[i])];
        if (!upper[i]) return NAME_INVALID;
    }
    uint8_t kind = name_kind(upper, length);
    out->length = 0;
    if (kind != NAME_COMPOUND) {
        std::memcpy(out->text, upper, length);
        out->length = uint32_t(length);
        out->stem_length = kind == NAME_STEM ? uint32_t(length) : 0;
        out->text[length] = '\0';
        out->kind = kind;
        return kind;
    }
    const char* dot = static_cast<const char*>(std::memchr(upper, '.', length));
    uint32_t stem_length = uint32_t(dot - upper + 1);
    std::memcpy(out->text, upper, stem_length);
    out->length = stem_length;
    out->stem_length = stem_length;
    bool substituted = false;
    char digits[12];
    size_t i = stem_length;
    for (bool first = true;; first = false) {
        size_t start = i;
        while (i < length && upper[i] != '.') ++i;
        std::string_view part(upper + start, i - start);
        if (!first) {
            if (out->length + 1 > kMaxNameLength) return NAME_INVALID;
            out->text[out->length++] = '.';
        }
        if (!part.empty() && !(part[0] >= '0' && part[0] <= '9')) {
            Variable* n = real(tree_find(a->simple_root, part.data(), uint32_t(part.size())));
            if (has_value(n)) {
                part = value_text_into(&n->value, digits);
                substituted = true;
            }
        }
        if (out->length + part.size() > kMaxNameLength) return NAME_INVALID;
        std::memcpy(out->text + out->length, part.data(), part.size());
        out->length += uint32_t(part.size());
        if (i >= length) break;
        ++i;  // the period
    }
    out->text[out->length] = '\0';
    out->kind = NAME_COMPOUND;
    if (substituted) trace_derived(a, *out);
    return NAME_COMPOUND;
}

uint8_t direct_name(const char* name, size_t length, DerivedName* out) {
    out->kind = NAME_INVALID;
    if (length == 0 || length > kMaxNameLength) return NAME_INVALID;
    if ((name[0] >= '0' && name[0] <= '9') || name[0] == '.') return NAME_INVALID;
    size_t stem_end = 0;
    while (stem_end < length && name[stem_end] != '.') {
        unsigned char c = static_cast<unsigned char>(name[stem_end]);
        if ((c >= 'a' && c <= 'z') || !is_symbol_char(c)) return NAME_INVALID;
        ++stem_end;
    }
    std::memcpy(out->text, name, length);
    out->text[length] = '\0';
    out->length = uint32_t(length);
    if (stem_end == length) {
        out->kind = NAME_SIMPLE;
        out->stem_length = 0;
    } else {
        out->stem_length = uint32_t(stem_end + 1);
        out->kind = out->stem_length == length ? NAME_STEM : NAME_COMPOUND;
    }
    return out->kind;
}

bool var_get_by_name(Activation* a, const DerivedName& name, ValueDesc* out, bool borrow) {
    if (name.kind == NAME_COMPOUND) {
        Variable* stem = stem_node(a, name, false);
        if (stem && fetch_compound(stem, tail_node(stem, name, false), out, borrow)) return true;
    } else if (Variable* n = lookup_derived(a, name, false); has_value(n)) {
        give_value(n, out, borrow);
        return true;
    }
    give_name(name.text, name.length, out);
    return false;
}

void var_set_by_name(Activation* a, const DerivedName& name, const char* text, uint32_t length) {
    Variable* n = lookup_derived(a, name, true);
    if (!n) return;
    node_set_text(n, text, length);
    if (n->flags & VAR_STEM) discard_tails(n);
}

void var_drop_by_name(Activation* a, const DerivedName& name) {
    if (Variable* n = lookup_derived(a, name, false)) node_drop(n);
}

// ---- Walk -----------------------------------------------------------------

void var_walk_reset(VarWalk* w) {
    w->phase = 0;
    w->in_tails = false;
    w->tail_started = false;
    w->key.clear();
    w->tail.clear();
}

bool var_walk_next(VarWalk* w, Activation* a, DerivedName* name, ValueDesc* value) {
    auto key_or_null = [](const std::string& k) { return k.empty() ? nullptr : k.data(); };
    if (w->phase == 0) {
        w->phase = 1;
        w->key.clear();
    }
    if (w->phase == 1) {
        Variable* n = tree_next(a->simple_root, key_or_null(w->key), uint32_t(w->key.size()));
        for (; n; n = tree_next(a->simple_root, w->key.data(), uint32_t(w->key.size()))) {
            remember_key(&w->key, n);
            if (!has_value(real(n))) continue;
            name_of_node(n, NAME_SIMPLE, name);
            *value = value_borrow(&real(n)->value);
            return true;
        }
        w->phase = 2;
        w->key.clear();
    }
    if (w->phase == 2) {
        // Continue in the stem last visited; when it is gone, after its name.
        Variable* stem = w->key.empty() ? nullptr : tree_find(a->stem_root, w->key.data(), uint32_t(w->key.size()));
        if (!stem) {
            stem = tree_next(a->stem_root, key_or_null(w->key), uint32_t(w->key.size()));
            w->in_tails = false;
        }
        for (; stem; stem = tree_next(a->stem_root, w->key.data(), uint32_t(w->key.size())), w->in_tails = false) {
            remember_key(&w->key, stem);
            Variable* r = real(stem);
            if (!w->in_tails) {
                w->in_tails = true;
                w->tail_started = false;
                if (has_value(r)) {
                    name_of_node(stem, NAME_STEM, name);
                    *value = value_borrow(&r->value);
                    return true;
                }
            }
            Variable* t = tails_next(r->tails, w->tail_started ? w->tail.data() : nullptr, uint32_t(w->tail.size()));
            for (; t; t = tails_next(r->tails, w->tail.data(), uint32_t(w->tail.size()))) {
                remember_key(&w->tail, t);
                w->tail_started = true;
                Variable* rt = real(t);
                uint32_t length = stem->name.length + t->name.length;
                if (!has_value(rt)) continue;
                name->kind = NAME_COMPOUND;
                name->reserve(length);
                name->stem_length = stem->name.length;
                name->length = length;
                std::memcpy(name->text, stem->name.data(), stem->name.length);
                std::memcpy(name->text + stem->name.length, t->name.data(), t->name.length);
                name->text[length] = '\0';
                *value = value_borrow(&rt->value);
                return true;
            }
        }
    }
    var_walk_reset(w);
    return false;
}
