// The extension's logic without a server: the argument split, the
// document-root check and the compiled-program cache.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "webext/path_check.h"
#include "webext/program_cache.h"
#include "webext/request_args.h"
#include "webext/run_gate.h"

namespace fs = std::filesystem;
using halix::PathVerdict;

namespace {

struct SplitCase {
    std::string text;
    std::vector<std::string> pieces;
};

TEST(SplitArguments, CommasBlanksAndNulBytes) {
    using namespace std::string_literals;
    const SplitCase cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a,b,  c", {"a", "b", "c"}},
        {",", {"", ""}},
        {"a,,b,", {"a", "", "b", ""}},
        {"   ", {""}},
        {"x y , z ", {"x y ", "z "}},
        // Counted, not NUL-ended: bytes after a NUL still split.
        {"a\0b,c\0"s, {"a\0b"s, "c\0"s}},
        {"\0,\0,"s, {"\0"s, "\0"s, ""}},
    };
    for (const SplitCase& c : cases) {
        std::vector<std::string_view> got = halix::split_arguments(c.text);
        std::vector<std::string> text(got.begin(), got.end());
        EXPECT_EQ(text, c.pieces) << "text of " << c.text.size() << " bytes";
    }
}

class ProgramPath : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/halix-path-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        base = pattern;
        root = base / "docs";
        fs::create_directories(root / "sub");
        fs::create_directories(base / "outside");
        touch(root / "a.rex");
        touch(root / "sub" / "b.rex");
        touch(base / "outside" / "c.rex");
        touch(base / "docs2.rex");
        fs::create_symlink(base / "outside" / "c.rex", root / "link.rex");
        fs::create_symlink(base / "outside", root / "linkdir");
        fs::create_symlink(root / "a.rex", root / "inner.rex");
    }
    void TearDown() override { fs::remove_all(base); }
    static void touch(const fs::path& p) { std::ofstream(p) << "say 1\n"; }

    fs::path base, root;
};

TEST_F(ProgramPath, InsideOutsideAndMissing) {
    struct Case {
        std::string path;  // relative to the root unless absolute
        PathVerdict verdict;
    };
    const Case cases[] = {
        {"a.rex", PathVerdict::Inside},
        {"sub/b.rex", PathVerdict::Inside},
        {"sub/../a.rex", PathVerdict::Inside},
        {"inner.rex", PathVerdict::Inside},
        {"missing.rex", PathVerdict::Inside},            // the run reports it
        {"nodir/missing.rex", PathVerdict::Inside},
        {"../outside/c.rex", PathVerdict::Outside},
        {"sub/../../outside/c.rex", PathVerdict::Outside},
        {"../docs2.rex", PathVerdict::Outside},          // shares the root's prefix only
        {"link.rex", PathVerdict::Outside},
        {"linkdir/c.rex", PathVerdict::Outside},
        {"linkdir/missing.rex", PathVerdict::Outside},
        {"nodir/../../outside/x.rex", PathVerdict::Outside},
        {"", PathVerdict::Invalid},
    };
    for (const Case& c : cases) {
        std::string path = c.path.empty() ? "" : (root / c.path).string();
        EXPECT_EQ(halix::check_program_path(root.string(), path), c.verdict) << c.path;
    }
    EXPECT_EQ(halix::check_program_path(root.string(), "a.rex"), PathVerdict::Invalid);
    EXPECT_EQ(halix::check_program_path((base / "nosuchroot").string(), (root / "a.rex").string()),
              PathVerdict::Invalid);
}

std::shared_ptr<halix::CachedProgram> program(const halix::FileStamp& stamp, size_t bytes) {
    auto p = std::make_shared<halix::CachedProgram>();
    p->stamp = stamp;
    p->source.assign(bytes / 2, 's');
    p->image.assign(bytes - bytes / 2, 'i');
    return p;
}

halix::FileStamp stamp(int64_t modified) {
    halix::FileStamp s;
    s.inode = 7;
    s.size = 10;
    s.modified_ns = modified;
    return s;
}

TEST(ProgramCache, StaleEntriesAreDroppedAndBoundsHold) {
    halix::ProgramCache cache(3, 1000);
    cache.store("/a", program(stamp(1), 100));
    ASSERT_NE(cache.find("/a", stamp(1)), nullptr);
    // A changed file misses, and its entry is gone for good.
    EXPECT_EQ(cache.find("/a", stamp(2)), nullptr);
    EXPECT_EQ(cache.find("/a", stamp(1)), nullptr);
    EXPECT_EQ(cache.entries(), 0u);
    EXPECT_EQ(cache.bytes(), 0u);

    // Count bound: the least recently used goes.
    cache.store("/a", program(stamp(1), 100));
    cache.store("/b", program(stamp(1), 100));
    cache.store("/c", program(stamp(1), 100));
    ASSERT_NE(cache.find("/a", stamp(1)), nullptr);  // /b is now the oldest
    cache.store("/d", program(stamp(1), 100));
    EXPECT_EQ(cache.entries(), 3u);
    EXPECT_EQ(cache.find("/b", stamp(1)), nullptr);
    EXPECT_NE(cache.find("/a", stamp(1)), nullptr);

    // Byte bound: a large program pushes out old ones; one over the bound is
    // not kept at all.
    cache.store("/e", program(stamp(1), 800));
    EXPECT_LE(cache.bytes(), 1000u);
    EXPECT_NE(cache.find("/e", stamp(1)), nullptr);
    cache.store("/huge", program(stamp(1), 1001));
    EXPECT_EQ(cache.find("/huge", stamp(1)), nullptr);
    EXPECT_LE(cache.bytes(), 1000u);

    // Replacing an entry counts its bytes once: /a (100) and the new /e (900).
    cache.store("/e", program(stamp(2), 900));
    EXPECT_EQ(cache.bytes(), 1000u);
    EXPECT_EQ(cache.entries(), 2u);
    EXPECT_NE(cache.find("/e", stamp(2)), nullptr);
}

TEST(ProgramCache, AnEntryInUseOutlivesItsEviction) {
    halix::ProgramCache cache(1, 1000);
    cache.store("/a", program(stamp(1), 10));
    std::shared_ptr<const halix::CachedProgram> running = cache.find("/a", stamp(1));
    cache.store("/b", program(stamp(1), 10));
    EXPECT_EQ(cache.find("/a", stamp(1)), nullptr);
    ASSERT_NE(running, nullptr);
    EXPECT_EQ(running->source, std::string(5, 's'));
}

TEST(ProgramCache, StampFollowsTheFile) {
    char pattern[] = "/tmp/halix-stamp-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    fs::path dir = pattern, file = dir / "p.rex";
    std::ofstream(file) << "say 1\n";
    halix::FileStamp first, second, third;
    ASSERT_TRUE(halix::stamp_file(file.string(), &first));
    // A rewrite of the same length with a newer time, and a replacement by
    // rename, both change the stamp.
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
    ASSERT_TRUE(halix::stamp_file(file.string(), &second));
    EXPECT_FALSE(first == second);
    std::ofstream(dir / "new.rex") << "say 2\n";
    fs::last_write_time(dir / "new.rex", fs::last_write_time(file));
    fs::rename(dir / "new.rex", file);
    ASSERT_TRUE(halix::stamp_file(file.string(), &third));
    EXPECT_FALSE(second == third);
    EXPECT_FALSE(halix::stamp_file((dir / "none.rex").string(), &third));
    EXPECT_FALSE(halix::stamp_file(dir.string(), &third));  // a directory is no program
    fs::remove_all(dir);
}

}  // namespace

namespace {

using halix::RunGate;

// Waits until the flag is set. The bound only ends a gate that never
// opens; it is far beyond any slice.
bool wait_for(const std::atomic<bool>& flag) {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!flag.load()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(RunGate, AQuietHolderAndAnOverdueOneLetTheNextIn) {
    RunGate gate(1, std::chrono::milliseconds(5));
    // A holder that stops beating (it waits outside the engine) lets the
    // next request in while it still holds its seat.
    RunGate::Seat quiet, next;
    gate.enter(&quiet);
    std::atomic<bool> entered{false};
    std::thread waiter([&] {
        gate.enter(&next);
        entered = true;
        gate.leave(&next);
    });
    ASSERT_TRUE(wait_for(entered));
    waiter.join();
    gate.leave(&quiet);

    // A holder that keeps beating past its slice gives its seat to the
    // waiter, and gets it back afterwards.
    RunGate::Seat busy, other;
    gate.enter(&busy);
    std::atomic<bool> other_in{false}, release{false};
    std::thread second([&] {
        gate.enter(&other);
        other_in = true;
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        gate.leave(&other);
    });
    while (!other_in.load()) gate.beat(&busy);  // returns with the seat held again
    release = true;
    second.join();
    gate.beat(&busy);
    gate.leave(&busy);
}

}  // namespace
