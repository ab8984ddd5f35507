// With neither a display nor a terminal (and no Qt application) no box can
// be shown: each function answers non-zero with its failure text, so that
// neither a program nor a host takes the text for an answer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "include/rexxsaa.h"

extern "C" ULONG OrvBoxFunctions(PUCHAR name, ULONG argc, PRXSTRING args, PSZ queue, PRXSTRING result);
extern "C" bool fendel_show_warning_box(const char* caption, const char* text);

TEST(BoxesNowhere, FailWithTheirTexts) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    int null = open("/dev/null", O_RDONLY);
    ASSERT_GE(null, 0);
    ASSERT_EQ(dup2(null, STDIN_FILENO), STDIN_FILENO);
    close(null);

    struct Case {
        const char* function;
        std::vector<const char*> args;
        const char* result;
    } cases[] = {
        {"MessageBox", {"Hi"}, "Message Box Failed."},
        {"QuestionBox", {"Go on?", "Title"}, "Message Box Failed."},
        {"CancelBox", {"Go on?"}, "Message Box Failed."},
        {"PromptBox", {"Name:", nullptr, "Smith"}, "Prompt Dialog Not Found."},
        {"ChoiceBox", {"Pick", "Colors", "colors"}, "Choice Dialog Failed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        std::vector<RXSTRING> args;
        for (const char* a : c.args) args.push_back({a ? std::strlen(a) : 0, const_cast<char*>(a)});
        char buffer[RXAUTOBUFLEN];
        RXSTRING result = {sizeof buffer, buffer};
        ULONG code = OrvBoxFunctions(reinterpret_cast<PUCHAR>(const_cast<char*>(c.function)), ULONG(args.size()),
                                     args.data(), nullptr, &result);
        EXPECT_NE(code, 0u);
        EXPECT_EQ(std::string(result.strptr, result.strlength), c.result);
    }
    EXPECT_FALSE(fendel_show_warning_box("Orvane", "Unrecognized sub-command received"));
}
