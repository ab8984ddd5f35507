// The entries of the utility, Spawn and keystroke groups called as the
// engine calls them, with no display: the texts and answers of wrong calls,
// the cut of a plain text, and window messages to a window of this process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "include/rexxsaa.h"
#include "platform/window_messages.h"
#include "platform/window_table.h"

extern "C" {
ULONG RxWinUtilities(PUCHAR name, ULONG argc, PRXSTRING args, PSZ queue, PRXSTRING result);
ULONG RxTappin(PUCHAR name, ULONG argc, PRXSTRING args, PSZ queue, PRXSTRING result);
ULONG OrvaneProcess(PUCHAR name, ULONG argc, PRXSTRING args, PSZ queue, PRXSTRING result);
}

namespace {

using Entry = ULONG (*)(PUCHAR, ULONG, PRXSTRING, PSZ, PRXSTRING);

struct Outcome {
    long rc;
    std::string text;
};

// Calls an entry with a result buffer full of old text, as the engine's
// buffer may be.
Outcome call(Entry entry, const char* name, const std::vector<std::string>& args) {
    std::vector<RXSTRING> strings;
    for (const std::string& a : args) strings.push_back({a.size(), const_cast<char*>(a.data())});
    char buffer[256];
    std::fill(std::begin(buffer), std::end(buffer), 'o');
    RXSTRING result{sizeof buffer, buffer};
    long rc = long(entry(reinterpret_cast<PUCHAR>(const_cast<char*>(name)), ULONG(strings.size()), strings.data(),
                         nullptr, &result));
    std::string text(result.strptr, result.strlength);
    if (result.strptr != buffer) RexxFreeMemory(result.strptr);
    return {rc, text};
}

struct WrongCall {
    Entry entry;
    const char* name;
    std::vector<std::string> args;
    long rc;
    const char* text;
};

class WrongCalls : public testing::TestWithParam<WrongCall> {
protected:
    static void SetUpTestSuite() { unsetenv("DISPLAY"); }
};

TEST_P(WrongCalls, AnswerWithTheirTexts) {
    const WrongCall& c = GetParam();
    Outcome outcome = call(c.entry, c.name, c.args);
    EXPECT_EQ(outcome.rc, c.rc);
    EXPECT_EQ(outcome.text, c.text);
}

const std::string kLong(260, 'k');

INSTANTIATE_TEST_SUITE_P(Entries, WrongCalls, testing::Values(
    WrongCall{RxWinUtilities, "WinMem", {"1"}, -1, "No args allowed, 1 supplied."},
    WrongCall{RxWinUtilities, "winversion", {"a", "b"}, -1, "No args allowed, 2 supplied."},
    WrongCall{RxWinUtilities, "WinSound", {}, -1, "One arg required, 0 supplied."},
    WrongCall{RxWinUtilities, "GetProfile", {"f"}, -1, "3 args required, 1 supplied."},
    WrongCall{RxWinUtilities, "GetProfile", {"f", "", "k"}, -1, "3 args required, 3 supplied."},
    WrongCall{RxWinUtilities, "SetProfile", {"f", "s", "k"}, -1, "4 args required, 3 supplied."},
    WrongCall{RxWinUtilities, "WinShellExecute", {}, -1, "No args, no file name."},
    WrongCall{RxWinUtilities, "WinShellExecute", {"a", "b", "c"}, -1, "1 or 2 args required, 3 supplied."},
    WrongCall{RxWinUtilities, "WinShellPrint", {""}, -1, "No args, no file name."},
    WrongCall{RxWinUtilities, "WinShellFind", {"a", "b"}, -1, "One arg required, 2 supplied."},
    WrongCall{RxWinUtilities, "CopyToClipboard", {""}, -1, "1 args required, 1 supplied."},
    WrongCall{RxWinUtilities, "GetFromClipboard", {"x"}, -1, "0 args required, 1 supplied."},
    WrongCall{RxWinUtilities, "GetFromClipboard", {}, 0, "Unable to open Clipboard."},
    WrongCall{RxWinUtilities, "CopyToClipboard", {"text"}, 0, "Unable to open Clipboard"},
    WrongCall{RxWinUtilities, "WinSendMessage", {"1", "2", "3"}, -1, "4 args required, 3 supplied."},
    WrongCall{RxWinUtilities, "WinSendMessage", {"99999999", "1", "1", "1"}, -1, "Window Handle Not valid"},
    WrongCall{RxWinUtilities, "WinPostMessage", {"0", "1", "1", "1"}, -1, "Window Handle Not valid"},
    WrongCall{RxWinUtilities, "WinShowWindow", {"1"}, -1, "2 args required, 1 supplied."},
    WrongCall{RxWinUtilities, "DosCopy", {"a"}, -1, "2 args required, 1 supplied."},
    WrongCall{RxWinUtilities, "WinShellPrint", {kLong}, 0, "-206"},
    WrongCall{RxTappin, "WinTappin", {"abc"}, -2, "ArgCount 1 must be 0 for WinTappin."},
    WrongCall{RxTappin, "wintappin", {"a", "b", "c"}, -2, "ArgCount 3 must be 2 for wintappin."},
    WrongCall{RxTappin, "FindWindow", {}, -2, "ArgCount 0 must be 1 for FindWindow."},
    WrongCall{RxTappin, "WinTappin", {"", "T"}, -1, "Arg1 is NULL"},
    WrongCall{RxTappin, "WinTappin", {"a", ""}, -1, "Arg2 is NULL"},
    WrongCall{RxTappin, "WinTappin", {kLong, "T"}, -2, "Arg1 length of 260 is too long."},
    WrongCall{RxTappin, "WinSetKeyWindow", {kLong}, -2, "Arg1 length of 260 is too long."},
    WrongCall{RxTappin, "WinTappin", {"a", "No Display"}, 0, "Can't find Window."},
    WrongCall{RxTappin, "FindWindow", {"No Display"}, 0, "0"},
    WrongCall{OrvaneProcess, "Spawn", {}, -1, "ORV310: Spawn External Function Called with no program name (0 args)."}));

TEST(Entries, PlainTextsKeepTheirCut) {
    char dir[] = "/tmp/tamrin-entries-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string file = std::string(dir) + "/cut.ini";
    Outcome outcome = call(RxWinUtilities, "SetProfile", {file, "S", std::string(300, 'k'), std::string(300, 'v')});
    EXPECT_EQ(outcome.rc, 0);
    EXPECT_EQ(outcome.text, file + " Section [S] Key " + std::string(127, 'k') + " = " + std::string(255, 'v'));
    EXPECT_EQ(call(RxWinUtilities, "GetProfile", {file, "S", std::string(127, 'k')}).text, std::string(255, 'v'));
    std::remove(file.c_str());
    rmdir(dir);
}

// A window of this process that records what reaches it.
struct Received {
    std::vector<std::string> messages;
};

intptr_t record(void* context, ZwHandle, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    static_cast<Received*>(context)->messages.push_back(std::to_string(message) + " " + std::to_string(wparam) +
                                                        " " + std::to_string(lparam));
    return 4242;
}

TEST(Entries, MessagesToWindowsOfThisProcessCarryNumbersOnly) {
    Received received;
    ZwWindowInfo info{};
    info.class_name = "TestWindow";
    info.proc = record;
    info.context = &received;
    ZwHandle window = zw_create_window(&info);
    ASSERT_NE(window, 0u);
    std::string handle = std::to_string(window);

    EXPECT_EQ(call(RxWinUtilities, "WinSendMessage", {handle, "1025", "7", "-5"}).text, "4242");
    // Parameters that receivers here read as pointers are never delivered.
    EXPECT_EQ(call(RxWinUtilities, "WinSendMessage", {handle, std::to_string(zw::WM_RX_ERROR_REPORT), "0", "4096"}).text,
              "0");
    EXPECT_EQ(call(RxWinUtilities, "WinSendMessage", {handle, "12", "0", "4096"}).text, "0");  // set text
    EXPECT_EQ(call(RxWinUtilities, "WinPostMessage", {handle, std::to_string(zw::WM_RX_RUN_PHASE), "1", "4096"}).text,
              "0");
    EXPECT_EQ(call(RxWinUtilities, "WinPostMessage", {handle, "1026", "1", "2"}).text, "1");
    zw_dispatch_posted(window);
    EXPECT_EQ(received.messages, (std::vector<std::string>{"1025 7 -5", "1026 1 2"}));
    zw_destroy_window(window);
}

}  // namespace
