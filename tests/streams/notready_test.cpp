// NOTREADY as programs see it: CALL ON and SIGNAL ON traps with the stream
// name as description, and no effect without a trap.
#include "tests/runtime/run_helper.h"
#include "tests/streams/temp_dir.h"

namespace {

struct NotreadyCase {
    // Becomes the test's name further down, so descriptions must still differ once blanks and
    // punctuation turn into underscores.
    const char* what;
    const char* source;
    const char* out;
};

class Notready : public testing::TestWithParam<NotreadyCase> {};

TEST_P(Notready, Run) {
    // The sources use bare file names, so the fresh directory has to be current before the run
    // starts.
    TempDir dir;
    RunOutcome r = run_rexx(GetParam().source);
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, GetParam().out) << r.err;
}

const NotreadyCase kCases[] = {
    {"a missing file calls the handler after the clause",
     "call on notready\n"
     "x = linein('nofile.txt')\n"
     "say 'got' x'|' stream('nofile.txt')\n"
     "exit\n"
     "notready: say 'notready' condition('D') sigl; return\n",
     "notready nofile.txt 2\ngot | UNKNOWN\n"},
    {"end of file signals",
     "signal on notready\n"
     "call lineout 'x.txt', 'a'\n"
     "call lineout 'x.txt'\n"
     "do forever; say linein('x.txt'); end\n"
     "notready: say 'end of' condition('D') 'line' sigl\n",
     "a\nend of x.txt line 4\n"},
    {"a write to a stream open for reading",
     "call on notready name failed\n"
     "call lineout 'r.txt', 'a'; call lineout 'r.txt'\n"
     "call stream 'r.txt', 'c', 'open read'\n"
     "say lineout('r.txt', 'b')\n"
     "exit\n"
     "failed: say 'failed' condition('D') stream('r.txt'); return\n",
     "1\nfailed r.txt ERROR\n"},
    {"without a trap nothing happens",
     "say '['linein('nofile.txt')']' chars('nofile.txt') lines('nofile.txt')\n",
     "[] 0 0\n"},
    {"a failed seek raises it too",
     "call on notready\n"
     "call charout 's.txt', 'abc'\n"
     "say '['stream('s.txt', 'c', 'seek +9')']'\n"
     "exit\n"
     "notready: say 'seek failed'; return\n",
     "[]\nseek failed\n"},
};

INSTANTIATE_TEST_SUITE_P(Streams, Notready, testing::ValuesIn(kCases), [](const auto& info) {
    std::string name = info.param.what;
    // GoogleTest takes only letters, digits and underscores in a parameter name: "a missing file"
    // becomes "a_missing_file".
    for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

}  // namespace
