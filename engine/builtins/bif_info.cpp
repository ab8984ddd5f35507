// ERRORTEXT, SOURCELINE, SYMBOL, VALUE, QUEUED, EXTERNALS and LINESIZE.
#include "engine/builtins/bif_info.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "engine/builtins/bif_string.h"
#include "engine/compiler/errors.h"
#include "engine/runtime/conditions.h"
#include "engine/runtime/host_services.h"
#include "engine/runtime/interpreter.h"
#include "engine/runtime/messages.h"
#include "engine/runtime/variables.h"
#include "engine/api/commands.h"

namespace {

// Source text ends before the first character of this code; whatever follows it is not counted or
// returned by SOURCELINE.
constexpr char kCtrlZ = 26;
constexpr int32_t kDefaultLineSize = 80;

// Line starts of a program's source, computed once per source text: programs
// that walk their own source with SOURCELINE stay linear.
struct SourceLines {
    const char* data = nullptr;
    size_t size = 0;
    std::vector<uint32_t> starts;  // starts.back() is one past the last line's end
};

// Line n, counted from 1, runs from starts[n - 1] up to starts[n], line end included. For
// "a\nbc\n" the starts are 0, 2 and 5, which makes two lines: a final newline does not open an
// empty third one.
const SourceLines& source_lines(std::string_view source) {
    // One cache per thread, holding one text: a call with another source rewrites it, so a
    // reference from an earlier call on the same thread then shows the new text's lines.
    thread_local SourceLines cache;
    if (cache.data == source.data() && cache.size == source.size()) return cache;
    cache.data = source.data();
    cache.size = source.size();
    cache.starts.clear();
    size_t end = source.find(kCtrlZ);
    if (end == std::string_view::npos) end = source.size();
    size_t at = 0;
    while (at < end) {
        cache.starts.push_back(uint32_t(at));
        size_t lf = source.find('\n', at);
        // A newline found beyond the end mark must not count, so the last line is cut at end.
        at = lf == std::string_view::npos || lf >= end ? end : lf + 1;
    }
    cache.starts.push_back(uint32_t(end));
    return cache;
}

// The count is tested first, so the slot of an argument beyond argc is not read.
bool given(const BifCall& call, int k) { return k <= call.argc && !call.arg[k].omitted; }

}  // namespace

void bif_errortext(BifCall& call) {
    int32_t n = call.arg[1].whole;
    if (n >= 100) bif_bad_argument(call, 1, "an error number below 100");
    // Numbers above the highest known error but below 100 give an empty text, not an error.
    bif_result_view(call, n > kHighestError ? std::string_view{} : error_text(n));
}

void bif_sourceline(BifCall& call) {
    RunContext* ctx = current_run();
    std::string_view source = ctx ? run_setup(ctx).source : std::string_view{};
    const SourceLines& lines = source_lines(source);
    uint32_t count = uint32_t(lines.starts.size() - 1);
    if (!given(call, 1)) {
        bif_result_int(call, int32_t(count));
        return;
    }
    if (count == 0) {
        bif_result_text(call, "");
        return;
    }
    uint32_t n = uint32_t(call.arg[1].size);
    if (n > count) raise_error_because(40, "SOURCELINE argument 1 must be a line number up to %u; found %u", count, n);
    uint32_t from = lines.starts[n - 1], to = lines.starts[n];
    // LF goes before CR so that both leave a CRLF line: "ab\r\n" shrinks from 4 to 3 to 2
    // characters. The to > from tests keep an empty line from reaching into the one before.
    if (to > from && source[to - 1] == '\n') --to;
    if (to > from && source[to - 1] == '\r') --to;
    bif_result_view(call, source.substr(from, to - from));
}

void bif_symbol(BifCall& call) {
    std::string_view name = call.arg[1].view();
    DerivedName derived;
    if (derive_name(call.activation, name.data(), name.size(), &derived) == NAME_INVALID) {
        // Not a symbolic name at all, or one whose derived form is too long.
        bool literal = !name_is_symbolic(name.data(), name.size()) && text_is_symbol(name);
        bif_result_word(call, literal ? "LIT" : "BAD");
        return;
    }
    ValueDesc value;
    // Only whether a value is set matters here; a valid name without one answers LIT, as a
    // constant symbol does above.
    bool set = var_get_by_name(call.activation, derived, &value, true);
    bif_result_word(call, set ? "VAR" : "LIT");
}

void bif_value(BifCall& call) {
    std::string_view name = call.arg[1].view();
    if (given(call, 3)) {
        std::string_view text;
        if (given(call, 2)) text = call.arg[2].view();
        // A third argument bypasses the program's variables. The null pointer keeps an omitted new
        // value distinct from an empty one.
        environment_value(name, given(call, 2) ? &text : nullptr, call.arg[3].view(), call.result);
        return;
    }
    DerivedName derived;
    if (derive_name(call.activation, name.data(), name.size(), &derived) == NAME_INVALID) raise_error(40);
    ValueDesc value;
    bool set = var_get_by_name(call.activation, derived, &value, true);
    // Copy before an assignment can change the variable the value borrows from.
    char digits[12];
    bif_result_view(call, value_text_into(&value, digits));
    // NOVALUE is raised even when a new value is supplied, because the assignment comes later. Its
    // description is the derived name, not the argument as written.
    if (!set) {
        RunContext* ctx = current_run();
        ValueDesc description;
        value_set(derived.text, derived.length, &description, true);
        if (ctx) raise_condition(ctx, COND_NOVALUE, &description);
        value_free(&description);
    }
    // Assigned last, so the result is the old value: with X at 3, VALUE('X', 5) returns 3 and
    // leaves 5.
    if (given(call, 2)) {
        std::string_view text = call.arg[2].view();
        var_set_by_name(call.activation, derived, text.data(), uint32_t(text.size()));
    }
}

void bif_queued(BifCall& call) { bif_result_int(call, int32_t(host_queue_count())); }

void bif_externals(BifCall& call) { bif_result_int(call, 0); }

void bif_linesize(BifCall& call) {
    // The width of the terminal the console writes to; 80 when it is not one.
    winsize size{};
    // A terminal that reports zero columns also gets the default.
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        bif_result_int(call, size.ws_col);
    else
        bif_result_int(call, kDefaultLineSize);
}
