// The error message table: exact texts, numbers without a text, and the form
// used while initialising or loading.
#include <gtest/gtest.h>

#include "engine/runtime/messages.h"

namespace {

TEST(Messages, TextsByNumber) {
    struct Case {
        int n;
        const char* text;
        const char* loading;
    } cases[] = {
        {1, "File table full", "File table full"},
        {6, "Unmatched \"    /*\" or quote", "Unmatched \"    /*\" or quote"},
        {31, "Name starts with number or \".\"", "Name starts with number or \".\""},
        {37, "Unexpected \",\" or \")\"", "Unexpected \",\" or \")\""},
        {49, "Interpretation error", "Interpretation error"},
        {54, "Program aborted by system", "Program aborted by system"},
        {99, "Function not supported under Linux", "Function not supported under Linux"},
        {23, "", "Error# > highest_error"},
        {55, "", "Error# > highest_error"},
        {94, "", "Error# > highest_error"},
        {0, "", "Error# > highest_error"},
        {100, "", "Error# > highest_error"},
        {-1, "", "Error# > highest_error"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_text(c.n), c.text) << c.n;
        EXPECT_EQ(error_text_for_loading(c.n), c.loading) << c.n;
    }
    // Every number from 1 to 54 except 23 has a text.
    for (int n = 1; n <= 54; ++n) EXPECT_EQ(error_text(n).empty(), n == 23) << n;
}

}  // namespace
