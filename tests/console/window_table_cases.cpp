// The window table as components use it: finding by class, sending only on
// the owner thread, posting from anywhere with a wake, registered messages.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/window_messages.h"
#include "platform/window_table.h"

namespace {

// Exercises the window table directly, with a plain callback in place of a toolkit. Each test
// makes its own windows through make, whose callbacks write into a Received, and destroys them
// before that record goes out of scope. Sends and takes from a second thread must be refused,
// while its posts must queue up and wake the owner.
struct Received {
    std::vector<uint32_t> messages;
    std::atomic<int> wakes{0};
};

intptr_t record(void* context, ZwHandle, uint32_t message, uintptr_t wparam, intptr_t) {
    static_cast<Received*>(context)->messages.push_back(message);
    // Doubling shows that an answer came from here: 21 must come back as 42, while a refused send
    // gives 0.
    return intptr_t(wparam) * 2;
}

void count_wake(void* context, ZwHandle) { ++static_cast<Received*>(context)->wakes; }

ZwHandle make(const char* cls, const char* title, Received* r, bool wake = true) {
    ZwWindowInfo info{};
    info.class_name = cls;
    info.title = title;
    info.proc = record;
    info.context = r;
    // Without a wake function the window is created all the same.
    info.wake = wake ? count_wake : nullptr;
    info.show_state = ZW_SHOWN;
    return zw_create_window(&info);
}

TEST(WindowTable, FindsByClassAndTitle) {
    Received r;
    ZwHandle a = make("Orvane", "Workbench", &r);
    ZwHandle b = make("ORVIO", "REXX I/O", &r);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, a);
    struct Case { const char* cls; const char* title; ZwHandle want; };
    // Classes match in any letter case but only as whole names, so "Orvan" finds nothing. Titles
    // must match exactly, and a null title accepts any.
    const Case cases[] = {
        {"Orvane", nullptr, a}, {"orvane", nullptr, a}, {"ORVIO", "REXX I/O", b},
        {"orvio", nullptr, b},  {"ORVIO", "rexx i/o", 0}, {"Orvan", nullptr, 0},
        {"", nullptr, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zw_find_window(c.cls, c.title), c.want) << c.cls << " / " << (c.title ? c.title : "-");

    char text[5];
    // The result is the full length, 9 for "Workbench", even though the buffer holds only four
    // characters and the NUL.
    EXPECT_EQ(zw_window_title(a, text, sizeof text), 9);
    EXPECT_STREQ(text, "Work");  // cut to the buffer, still ended
    EXPECT_EQ(zw_window_thread(a), zw_window_thread(b));
    EXPECT_NE(zw_window_thread(a), 0);

    ASSERT_EQ(zw_destroy_window(a), 1);
    EXPECT_EQ(zw_destroy_window(a), 0);
    EXPECT_EQ(zw_is_window(a), 0);
    EXPECT_EQ(zw_find_window("Orvane", nullptr), 0u);
    EXPECT_EQ(zw_window_title(a, text, sizeof text), -1);
    // A live window would answer 2 here, so the 0 shows that the callback wasn't reached.
    EXPECT_EQ(zw_send_message(a, zw::WM_USER, 1, 0), 0);
    EXPECT_EQ(zw_post_message(a, zw::WM_USER, 1, 0), 0);
    ZwHandle c = make("Orvane", "Again", &r);
    EXPECT_GT(c, b);  // handles are never reused
    zw_destroy_window(b);
    zw_destroy_window(c);
}

TEST(WindowTable, SendDeliversOnlyOnTheOwnerThread) {
    Received r;
    ZwHandle w = make("ORVIO", "", &r);
    EXPECT_EQ(zw_send_message(w, zw::WM_RX_FRONT_QUERY, 21, 0), 42);
    // Starts at -1 so that the 0 checked below must come from the refused send.
    intptr_t from_other = -1;
    std::thread([&] { from_other = zw_send_message(w, zw::WM_RX_FRONT_QUERY, 21, 0); }).join();
    EXPECT_EQ(from_other, 0);
    EXPECT_EQ(r.messages, std::vector<uint32_t>{zw::WM_RX_FRONT_QUERY});
    zw_destroy_window(w);
}

TEST(WindowTable, PostedMessagesWaitForTheOwnerInOrder) {
    Received r;
    ZwHandle w = make("Orvane", "", &r);
    std::thread([&] {
        EXPECT_EQ(zw_post_message(w, zw::WM_CHAR, zw::CHAR_CTRL_C, 0), 1);
        EXPECT_EQ(zw_post_message(w, zw::WM_CHAR, zw::CHAR_ESCAPE, 0), 1);
        ZwMessage stolen;
        EXPECT_EQ(zw_take_posted(w, &stolen), 0);  // not the owner
        EXPECT_EQ(zw_dispatch_posted(w), 0);
    }).join();
    // One wake for each post, counted before the owner has taken anything.
    EXPECT_EQ(r.wakes.load(), 2);
    EXPECT_TRUE(r.messages.empty());  // nothing runs before the owner asks

    ZwMessage m;
    // Handle 0 takes the oldest message of any window the calling thread owns, here Ctrl-C.
    ASSERT_EQ(zw_take_posted(0, &m), 1);
    EXPECT_EQ(m.window, w);
    EXPECT_EQ(m.wparam, zw::CHAR_CTRL_C);
    EXPECT_EQ(zw_post_message(w, zw::WM_RX_CLOSE_LOG, 0, 0), 1);
    // Escape and the owner's own post are left, so two are dispatched. Ctrl-C was taken by hand
    // and never reaches record.
    EXPECT_EQ(zw_dispatch_posted(w), 2);
    EXPECT_EQ(r.messages, (std::vector<uint32_t>{zw::WM_CHAR, zw::WM_RX_CLOSE_LOG}));
    EXPECT_EQ(zw_take_posted(w, &m), 0);

    // The queue was just shown to be empty, so exactly the maximum number of posts must fit.
    for (int i = 0; i < ZW_MAX_POSTED_MESSAGES; ++i) ASSERT_EQ(zw_post_message(w, zw::WM_USER, 0, 0), 1);
    EXPECT_EQ(zw_post_message(w, zw::WM_USER, 0, 0), 0);  // queue full
    zw_destroy_window(w);  // drops the queue
    EXPECT_EQ(zw_take_posted(0, &m), 0);
}

TEST(WindowTable, ShowStateAndTitleFollowTheWindow) {
    Received r;
    ZwHandle w = make("ORVIO", "REXX I/O", &r, false);
    EXPECT_EQ(zw_show_state(w), ZW_SHOWN);
    zw_set_show_state(w, ZW_MINIMIZED);
    EXPECT_EQ(zw_show_state(w), ZW_MINIMIZED);
    zw_set_window_title(w, "REXX I/O - Awaiting Input");
    EXPECT_EQ(zw_find_window("ORVIO", "REXX I/O - Awaiting Input"), w);
    zw_destroy_window(w);
    EXPECT_EQ(zw_show_state(w), -1);
}

TEST(WindowTable, RegisteredMessagesKeepTheirNumber) {
    uint32_t exec = zw_register_message(zw::kRxAtomExecMessage);
    EXPECT_GE(exec, zw::kRegisteredMessageFirst);
    EXPECT_LE(exec, zw::kRegisteredMessageLast);
    uint32_t again = 0;
    // Registering the name on another thread gives the same number, so the numbers are shared by
    // the whole process.
    std::thread([&] { again = zw_register_message("rxatomexec"); }).join();
    EXPECT_EQ(again, exec);
    uint32_t other = zw_register_message("SomethingElse");
    EXPECT_NE(other, exec);
    EXPECT_GE(other, zw::kRegisteredMessageFirst);
    // An empty or null name gets no number, which is reported as 0.
    EXPECT_EQ(zw_register_message(""), 0u);
    EXPECT_EQ(zw_register_message(nullptr), 0u);
}

}  // namespace
