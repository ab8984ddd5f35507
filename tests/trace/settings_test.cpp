// Trace settings as TRACE and TRACE() take them, the warning for result and
// label tracing in code without trace instructions, and the value line form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/compiler/errors.h"
#include "engine/runtime/trace.h"
#include "tests/runtime/run_helper.h"

namespace {

// A main level of a run that has a statement table and source text, as
// interactive mode needs.
struct Level {
    // The members point at one another: ctx holds the addresses of image and setup, and the
    // activation is set up from ctx. A Level must therefore stay where it was built and not be
    // copied.
    ProgramImage image{};
    RunSetup setup{};
    RunContext ctx{};
    Activation a{};

    // Each argument takes away one thing a setting may need: the statement table, the source text
    // or the trace code. The source is kept as a view, so its text must outlive the Level.
    explicit Level(bool statements = true, std::string_view source = "say 1\n", bool traced = true) {
        image.statement_count = statements ? 1 : 0;
        // Bit 0x80 marks an image with trace code; without it TRACE R and TRACE L give the warning
        // tested below.
        image.flags = traced ? 0x80 : 0;
        setup.source = source;
        ctx.image = &image;
        ctx.setup = &setup;
        // Comes last, when ctx already has its image and setup.
        activation_init_main(&a, &ctx);
    }
    std::string shown() {
        // Room for the longest setting, two prefixes, "$" and a letter as in "?!$C". There is no
        // space for a closing NUL, so the returned length sets the end of the string.
        char text[4];
        return std::string(text, size_t(trace_setting_text(&a, text)));
    }
};

// A message sink is a plain function and cannot carry a target of its own, so the lines go through
// this pointer. It must be set before capture_sink is installed.
std::vector<std::string>* captured = nullptr;
void capture_sink(const char* line, size_t length) { captured->emplace_back(line, length); }

struct SettingCase {
    const char* name;
    std::vector<const char*> settings;  // applied in order with trace_apply
    bool last_valid;
    const char* shown;                  // TRACE() afterwards
    int32_t skip;
};

class Settings : public testing::TestWithParam<SettingCase> {};

TEST_P(Settings, Apply) {
    const SettingCase& c = GetParam();
    Level l;
    bool valid = true;
    // Each turn overwrites the result, so only the last setting decides it; an empty list stays
    // valid.
    for (const char* s : c.settings) valid = trace_apply(&l.a, s);
    EXPECT_EQ(valid, c.last_valid);
    EXPECT_EQ(l.shown(), c.shown);
    EXPECT_EQ(l.a.trace_skip, c.skip);
}

INSTANTIATE_TEST_SUITE_P(Trace, Settings, testing::Values(
    SettingCase{"default", {}, true, "N", 0},
    SettingCase{"letter", {"r"}, true, "R", 0},
    SettingCase{"word", {"Intermediates"}, true, "I", 0},
    SettingCase{"f_is_n", {"a", "F"}, true, "N", 0},
    SettingCase{"prefixes", {"$?!c"}, true, "?!$C", 0},
    SettingCase{"prefix_toggles", {"?r", "?"}, true, "R", 0},
    SettingCase{"prefix_twice", {"??e"}, true, "E", 0},
    SettingCase{"unknown_letter", {"r", "x"}, false, "R", 0},
    SettingCase{"unknown_prefix", {"#r"}, false, "N", 0},
    SettingCase{"bad_letter_keeps_prefix_off", {"?x"}, false, "N", 0},
    SettingCase{"off_clears_state_and_skip", {"?!$r", "5", "off"}, true, "O", 0},
    SettingCase{"empty_is_normal_not_interactive", {"?a", ""}, true, "N", 0},
    SettingCase{"skip_count", {"?r", "3"}, true, "?R", 3},
    SettingCase{"negative_skip", {"-2"}, true, "N", -2},
    SettingCase{"fraction_is_invalid", {"1.5"}, false, "N", 0}),
    [](const testing::TestParamInfo<SettingCase>& i) { return std::string(i.param.name); });

TEST(Trace, InteractiveNeedsStatementsAndSource) {
    // The first Level lacks the statement table, the second the source text; either is enough to
    // refuse "?".
    for (Level* l : {new Level(false), new Level(true, "")}) {
        EXPECT_FALSE(set_trace(&l->a, "?r"));
        // The refusal covers the whole setting, so the R that came with the prefix is not taken
        // either.
        EXPECT_EQ(l->shown(), "N");
        EXPECT_TRUE(set_trace(&l->a, "r"));  // the letter alone is fine
        delete l;
    }
}

TEST(Trace, ResultsAndLabelsWithoutTraceCodeWarnButApply) {
    std::vector<std::string> lines;
    captured = &lines;
    MessageSink old = set_message_sink(capture_sink);
    Level l(true, "say 1\n", false);
    struct { const char* setting; bool warns; } cases[] = {
        {"r", true}, {"?l", true}, {"i", false}, {"a", false}, {"c", false},
    };
    for (const auto& c : cases) {
        lines.clear();
        EXPECT_TRUE(set_trace(&l.a, c.setting)) << c.setting;
        // Stops the test here on a wrong count, because lines[0] is read next.
        ASSERT_EQ(lines.size(), c.warns ? 1u : 0u) << c.setting;
        if (c.warns) {
            EXPECT_EQ(lines[0], "Error 173: /T option required for TRACE R or TRACE L");
        }
    }
    // The same setting on an image with trace code must give no warning.
    Level compiled;
    lines.clear();
    set_trace(&compiled.a, "r");
    EXPECT_TRUE(lines.empty());
    // The old sink goes back before the pointer is cleared, so no message can reach capture_sink
    // with a null target.
    set_message_sink(old);
    captured = nullptr;
}

TEST(Trace, RunWithoutTraceCodeTracesClausesButNoResults) {
    const char* source = "trace r\nx = 1 + 2\nsay x\n";
    ProgramImage image{};
    CompileOptions options;
    options.trace_code = false;
    ASSERT_EQ(compile_program(source, std::strlen(source), "test.rex", &image, options), 0);
    program_image_rebase(&image);
    RunOutcome r = run_image(&image, source);
    program_image_free(&image);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.out, "     2 *-* x = 1 + 2\n     3 *-* say x\n3\n");
    EXPECT_NE(r.err.find("Error 173: /T option required for TRACE R or TRACE L"), std::string::npos);
}

TEST(Trace, ValueLinesShowControlCharactersAndAreCut) {
    RunOutcome r = run_rexx("trace r\nx = 'a' || '09'x || 'b' || '00'x || '0a'x\n"
                            "y = copies('y', 600)\n");
    // The tab is shown as a blank and the NUL as "?", but the line feed is written as it is, so
    // the closing quote lands on a new line.
    EXPECT_NE(r.out.find("       >>>   \"a b?\n\"\n"), std::string::npos) << r.out;
    // Only the value is cut; the closing quote still follows.
    EXPECT_NE(r.out.find("       >>>   \"" + std::string(kTraceValueMax, 'y') + "\"\n"),
              std::string::npos);
}

TEST(Trace, CommandInhibitionSkipsCommandsAndSetsRcZero) {
    // The second "!n" toggles inhibition off again, so the same command then really runs and sets
    // RC to 3.
    RunOutcome r = run_rexx("trace '!n'\n'exit 3'\nsay rc trace()\ntrace '!n'\n'exit 3'\nsay rc\n");
    EXPECT_EQ(r.out, "0 !N\n3\n");
}

}  // namespace
