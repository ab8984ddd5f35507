// The shared registration area between processes: registrations by module
// seen and dropped by another process, many processes registering at once, a
// process killed in the middle of its changes, damaged and hostile area
// files, files and directories that must not be trusted, the private area,
// the last block that fits, and the room of dropped records given back.
//
// Every use of the engine happens in a child process, which opens the area
// afresh under the XDG_RUNTIME_DIR of the moment; this process only reads
// and writes the file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "include/rexxsaa.h"
#include "platform/settings_store.h"
#include "tests/api/api_support.h"
#include "tests/registration/registration_support.h"

namespace {

using area_image::Image;
using area_image::Record;

// The API takes writable strings, so this drops the const of a literal. It copies nothing: the
// callee gets the caller's own bytes, and writing to a literal would be undefined.
PSZ sz(const char* s) { return const_cast<PSZ>(s); }

// Whether every list of the area file is sound; *counts gets their lengths.
bool area_sound(const std::string& file, size_t counts[3] = nullptr) {
    // read() fails for a file shorter than 65536 bytes, so a missing or cut file counts as unsound
    // too.
    Image image;
    if (!image.read(file)) return false;
    for (int kind = 0; kind < 3; ++kind) {
        // A cycle cannot hang this walk: list() demands that each offset is lower than the one
        // before it and gives up at the first that is not.
        std::vector<Record> list;
        if (!image.list(kind, &list)) return false;
        if (counts) counts[kind] = list.size();
    }
    return true;
}

// ASSERT_EQ inside a helper leaves only the helper, so the calling test goes on after a failed
// write.
void write_byte(int fd, char c) { ASSERT_EQ(write(fd, &c, 1), 1); }
// End of file and errors both come back as 0, a byte the peers here do not send, so a comparison
// with the expected letter fails.
char read_byte(int fd) {
    char c = 0;
    return read(fd, &c, 1) == 1 ? c : 0;
}

TEST(Area, AnotherProcessUsesAndDropsWhatOneRegistered) {
    AreaDirectory dir("twoproc");
    int to_a[2], from_a[2];
    ASSERT_EQ(pipe(to_a), 0);
    ASSERT_EQ(pipe(from_a), 0);
    pid_t a = fork();
    if (a == 0) {
        // The alarm ends this process if a call hangs, and also if the parent returns early on a
        // failed assertion and never sends the go byte.
        alarm(20);
        bool ok = RexxRegisterSubcomDll(sz("TESTENV"), sz("testsub"), sz("TestHandler"), nullptr, 0) == 0 &&
                  RexxRegisterFunctionDll(sz("TESTFN"), sz("testsub"), sz("TestFunc")) == 0;
        // One byte carries the outcome: 'r' only if both registrations returned 0. The function is
        // not even tried when the handler was refused.
        char c = ok ? 'r' : 'x';
        (void)!write(from_a[1], &c, 1);
        (void)!read(to_a[0], &c, 1);
        // After the other process dropped it, the function is gone here too.
        _exit(RexxQueryFunction(sz("TESTFN")) == 30 ? 0 : 1);
    }
    // The second process may start only once both registrations are in the area, so the parent
    // waits for the byte here.
    ASSERT_EQ(read_byte(from_a[0]), 'r');

    // The value returned names the failed step: 1 the handler, 2 the function, 3 the program, 4
    // the drop.
    int b = run_in_child([] {
        char buffer[32];
        RXSTRING cmd = {5, sz("rc=42")};
        // On entry strlength is the room in the buffer; the call replaces it with the length of
        // the answer.
        RXSTRING ret = {sizeof buffer, buffer};
        USHORT retc = 0;
        if (RexxExecuteSubcom(sz("TESTENV"), nullptr, &cmd, nullptr, &retc, &ret) != 0 || retc != 42)
            return 1;
        std::vector<RXSTRING> args = make_args({"a", "b"});
        RXSTRING result = {sizeof buffer, buffer};
        // Starts at 9 so that the check for 0 below proves the call wrote it.
        USHORT rc = 9;
        if (RexxCallFunction(sz("TESTFN"), 2, args.data(), &rc, &result, nullptr) != 0 || rc != 0 ||
            std::string(result.strptr, result.strlength) != "a,b")
            return 2;
        // The program's own way to the environment and the function.
        Outcome out = run_text("address TESTENV 'rc=9'; a = rc; return a testfn('x', 'y')");
        // The handler turns 'rc=9' into return code 9, which the program saves before it calls the
        // function. The blank between the two terms gives "9 x,y".
        if (out.rc != 0 || out.result != "9 x,y") return 3;
        return RexxDeregisterFunction(sz("TESTFN")) == 0 ? 0 : 4;
    });
    EXPECT_EQ(b, 0);
    // Sent only after the second process has ended, so the first one's query is bound to come
    // after the drop.
    write_byte(to_a[1], 'g');
    int status = 0;
    ASSERT_EQ(waitpid(a, &status, 0), a);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(area_sound(dir.file()));
    for (int fd : {to_a[0], to_a[1], from_a[0], from_a[1]}) close(fd);
}

// ---- many processes at once ------------------------------------------------------

struct Crowd {
    int processes;
    int names;
};

class ManyProcesses : public ::testing::TestWithParam<Crowd> {};

// Every block of these names takes the smallest size, so the area holds
// exactly this many of them.
constexpr int kAreaCapacity = (65536 - 1 - 312) / 96;  // the last block ends before the end

// The letter between the numbers keeps the names apart: process 1 with name 12 gives P1F12 and
// process 11 with name 2 gives P11F2, where bare digits would give 112 for both.
std::string crowd_name(int process, int n) { return "P" + std::to_string(process) + "F" + std::to_string(n); }

TEST_P(ManyProcesses, EveryAcceptedRegistrationIsPresent) {
    const Crowd crowd = GetParam();
    AreaDirectory dir("crowd");
    // A starting gate: nothing is ever written to this pipe, and the children wait in read() until
    // its last write end is closed.
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<pid_t> pids;
    std::vector<int> results;
    for (int p = 0; p < crowd.processes; ++p) {
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        pid_t pid = fork();
        if (pid == 0) {
            alarm(60);
            // Each child inherits a write end. While it held its own copy, its read below would
            // never see the end of the pipe.
            close(start[1]);
            char c;
            (void)!read(start[0], &c, 1);  // all begin when the pipe closes
            // The answers are written in one piece after the loop. The parent reads only after the
            // child has ended, so they must fit in the pipe's buffer; with 300 names that is 300
            // bytes.
            std::string answers;
            for (int n = 0; n < crowd.names; ++n) {
                std::string name = crowd_name(p, n);
                ULONG rc = RexxRegisterFunctionDll(name.data(), sz("testsub"), sz("TestFunc"));
                // 'y' is an accepted registration and 'n' a refusal with 20, which a full area
                // gives. Any other code becomes '?' and fails the test later.
                answers += rc == 0 ? 'y' : rc == 20 ? 'n' : '?';
            }
            (void)!write(out[1], answers.data(), answers.size());
            _exit(0);
        }
        // With the parent's copy closed, later children do not inherit it, and a read after the
        // child's end cannot block.
        close(out[1]);
        pids.push_back(pid);
        results.push_back(out[0]);
    }
    close(start[0]);
    // This closes the last write end outside the children and lets them all go at nearly the same
    // moment.
    close(start[1]);
    std::vector<std::string> answers;
    for (size_t i = 0; i < pids.size(); ++i) {
        int status = 0;
        ASSERT_EQ(waitpid(pids[i], &status, 0), pids[i]);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "process " << i;
        std::string text(size_t(crowd.names), '-');
        ASSERT_EQ(read(results[i], text.data(), text.size()), ssize_t(text.size()));
        close(results[i]);
        answers.push_back(text);
    }
    int accepted = 0;
    for (const std::string& a : answers)
        for (char c : a) {
            // Stops the test here, since a name with an unexpected code could not be counted as
            // accepted or refused.
            ASSERT_NE(c, '?');
            accepted += c == 'y';
        }
    // 8 x 80 = 640 names are below the capacity of (65536 - 1 - 312) / 96 = 679 and must all be
    // accepted. Of 8 x 300 = 2400 exactly 679 must be, whichever processes they come from.
    EXPECT_EQ(accepted, std::min(crowd.processes * crowd.names, kAreaCapacity));

    // The area holds exactly the accepted names, each once.
    Image image;
    // All writers have been waited for, so the file no longer changes while it is read.
    ASSERT_TRUE(image.read(dir.file()));
    std::vector<Record> list;
    ASSERT_TRUE(image.list(2, &list));
    EXPECT_EQ(list.size(), size_t(accepted));
    // The counter in the header must agree with the list; an increment lost between two processes
    // would leave it too low.
    EXPECT_EQ(image.get(area_image::BLOCKS), uint32_t(accepted));
    // The set drops repeats, so equal sizes below mean that no name was stored twice.
    std::set<std::string> names;
    for (const Record& r : list) names.insert(r.name);
    EXPECT_EQ(names.size(), list.size());
    // Checked in both directions: a name answered 'y' has to be there, and a refused one must not
    // have left a record.
    for (int p = 0; p < crowd.processes; ++p)
        for (int n = 0; n < crowd.names; ++n)
            EXPECT_EQ(names.count(crowd_name(p, n)) == 1, answers[size_t(p)][size_t(n)] == 'y')
                << crowd_name(p, n);

    // And another process finds them all through the engine.
    int missing = run_in_child([&] {
        int wrong = 0;
        for (int p = 0; p < crowd.processes; ++p)
            for (int n = 0; n < crowd.names; ++n) {
                std::string name = crowd_name(p, n);
                bool found = RexxQueryFunction(name.data()) == 0;
                wrong += found != (answers[size_t(p)][size_t(n)] == 'y');
            }
        // An exit status keeps only eight bits, so 256 mismatches would look like 0 without the
        // cap.
        return wrong > 100 ? 100 : wrong;
    });
    EXPECT_EQ(missing, 0);
}

INSTANTIATE_TEST_SUITE_P(Crowds, ManyProcesses,
                         ::testing::Values(Crowd{8, 80},    // all fit
                                           Crowd{8, 300}),  // more than the area holds
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores; the cases
                             // become 8x80 and 8x300.
                             return std::to_string(info.param.processes) + "x" +
                                    std::to_string(info.param.names);
                         });

// ---- a process killed in the middle -------------------------------------------------

TEST(Area, ProcessKilledWhileRegisteringLeavesTheAreaUsable) {
    // The fixed seed repeats the delays from run to run, but where the victim stands when it is
    // killed still depends on scheduling.
    std::mt19937 random(12345);
    for (int round = 0; round < 12; ++round) {
        AreaDirectory dir("killed");
        pid_t victim = fork();
        if (victim == 0) {
            for (unsigned n = 0;; ++n) {
                std::string name = "K" + std::to_string(n);
                RexxRegisterFunctionDll(name.data(), sz("testsub"), sz("TestFunc"));
                // Odd names are dropped again and even ones stay, so the kill can fall into
                // linking or unlinking a record while the lists keep growing.
                if (n % 2) RexxDeregisterFunction(name.data());
            }
        }
        // A wait of 0 to 3999 microseconds; at the short end the victim may not even have made the
        // area file.
        usleep(useconds_t(random() % 4000));
        kill(victim, SIGKILL);
        int status = 0;
        // The victim must be gone before the area is looked at, or it could still be writing.
        ASSERT_EQ(waitpid(victim, &status, 0), victim);

        int after = run_in_child([] {
            ULONG rc = RexxRegisterFunctionDll(sz("AFTER"), sz("testsub"), sz("TestFunc"));
            // 20 is allowed because the victim may have filled the area before it died. The query
            // and the drop are then skipped, as there is nothing to find.
            if (rc != 0 && rc != 20) return 1;
            if (rc == 0 && RexxQueryFunction(sz("AFTER")) != 0) return 2;
            if (rc == 0 && RexxDeregisterFunction(sz("AFTER")) != 0) return 3;
            return 0;
        });
        EXPECT_EQ(after, 0) << "round " << round;
        // This also holds when the victim died before making the file, since the process after it
        // makes one.
        EXPECT_TRUE(area_sound(dir.file())) << "round " << round;
    }
}

// ---- damaged and hostile files -----------------------------------------------------

// What a process does with an area that may be damaged: none of it may crash
// or hang, and no name is found that nobody registered.
int use_damaged_area() {
    char buffer[32];
    RXSTRING result = {sizeof buffer, buffer};
    RXSTRING cmd = {1, sz("x")};
    USHORT flag;
    UCHAR user[8];
    // The names F and E match records planted by some of the damages, whose offsets or texts break
    // a rule, so even those must come back as not found.
    if (RexxCallFunction(sz("F"), 0, nullptr, nullptr, &result, nullptr) != 30) return 1;
    if (RexxExecuteSubcom(sz("E"), nullptr, &cmd, nullptr, nullptr, &result) != 30) return 2;
    if (RexxQuerySubcom(sz("E"), sz("evil"), &flag, user) != 30) return 3;
    if (RexxLoadSubcom(sz("E"), nullptr) != 30) return 4;
    // The results of both drops are left unchecked: what counts is that they return and leave
    // sound lists.
    RexxDeregisterSubcom(sz("E"), sz("evil.DLL"));
    RexxDeregisterFunction(sz("F"));
    ULONG rc = RexxRegisterFunctionDll(sz("NEWF"), sz("testsub"), sz("TestFunc"));
    // A damaged area may be repaired, full or refused, so success, duplicate and no room are all
    // accepted. After a success the name must really be found.
    if (rc != 0 && rc != 10 && rc != 20) return 5;
    if (rc == 0 && RexxQueryFunction(sz("NEWF")) != 0) return 6;
    return 0;
}

// A sound header over the rest of the image.
void sound_header(Image* image, uint32_t next_free) {
    image->put(area_image::SIZE, 65536);
    image->put(area_image::NEXT_FREE, next_free);
    // The count stays 1 however many records a case plants.
    image->put(area_image::BLOCKS, 1);
}

// A record at off named `name` with module "evil" and procedure "P", its
// fields as a sound record has them.
void plant_record(Image* image, uint32_t off, uint32_t next, const char* name) {
    image->put(off, next);
    // The texts follow the 44 fixed bytes without gaps. For "F" at 312 the name starts at 356, the
    // module at 358 and the procedure at 367, and the last NUL is at 368. Nothing is checked
    // against the size of the image, so the caller must leave room.
    uint32_t t = off + 44;
    image->put(off + 4, t);
    std::strcpy(reinterpret_cast<char*>(image->bytes.data()) + t, name);
    t += uint32_t(std::strlen(name)) + 1;
    image->put(off + 8, t);
    std::strcpy(reinterpret_cast<char*>(image->bytes.data()) + t, "evil.DLL");
    t += 9;
    image->put(off + 12, t);
    std::strcpy(reinterpret_cast<char*>(image->bytes.data()) + t, "P");
}

// A plain function pointer, so the lambdas in the table cannot capture. make gets a zeroed image
// of 65536 bytes and may also resize it.
struct Damage {
    const char* what;
    void (*make)(Image* image, std::mt19937* random);
};

const Damage damages[] = {
    {"random bytes", [](Image* im, std::mt19937* r) {
         for (auto& b : im->bytes) b = uint8_t((*r)());
     }},
    {"random records under a sound header", [](Image* im, std::mt19937* r) {
         for (auto& b : im->bytes) b = uint8_t((*r)());
         // The free offset lands between 312 and 65535 and so passes a range check, which lets a
         // reader get as far as the random records.
         sound_header(im, 312 + uint32_t((*r)() % (65536 - 312)));
         for (int k = 0; k < 3; ++k) im->put(4 * uint32_t(k), 312 + uint32_t((*r)() % 65000));
     }},
    {"link to itself", [](Image* im, std::mt19937*) {
         sound_header(im, 1024);
         // The record is sound but for its link. It is named G, which nobody looks up, so a search
         // has to go past it and meet the loop.
         plant_record(im, 312, 312, "G");
         im->put(8, 312);
         im->put(0, 312);
     }},
    {"cycle of two", [](Image* im, std::mt19937*) {
         sound_header(im, 1024);
         // The step from 408 down to 312 is allowed; only the way back up breaks the rule that
         // links lead to older blocks.
         plant_record(im, 312, 408, "G1");
         plant_record(im, 408, 312, "G2");
         im->put(8, 408);
     }},
    {"offsets past the area", [](Image* im, std::mt19937*) {
         sound_header(im, 65536);
         im->put(0, 65532);
         im->put(4, 70000);
         // Adding the 44 bytes of a record to this offset wraps to 28 in 32 bits, so a check of
         // the sum alone would let it through.
         im->put(8, 0xFFFFFFF0u);
         plant_record(im, 400, 0, "F");
         im->put(400 + 4, 0x7FFFFFFF);  // its name far outside
         im->put(4, 400);
     }},
    {"text without an end", [](Image* im, std::mt19937*) {
         sound_header(im, 65536);
         plant_record(im, 65000, 0, "F");
         // Fills the 492 bytes from the name to the end of the file, so a search for the NUL has
         // to stop at the limit.
         std::memset(im->bytes.data() + 65044, 'F', 65536 - 65044);
         im->put(8, 65000);
     }},
    {"name not behind its record", [](Image* im, std::mt19937*) {
         sound_header(im, 2048);
         plant_record(im, 312, 0, "F");
         plant_record(im, 512, 0, "E");
         // Points to 556 where 356 belongs. The offset is inside the allocated part and its text
         // ends properly, so only the rule that the name follows its own record catches it.
         im->put(312 + 4, 512 + 44);  // "E"'s text
         im->put(8, 312);
         im->put(0, 512);
         im->put(512 + 4, 312 + 44 + 1);  // into the middle of a text
     }},
    {"block past the allocated part", [](Image* im, std::mt19937*) {
         // The record needs 312 + 44 = 356 bytes but only 340 are allocated, so F must stay
         // unknown although its texts are intact.
         sound_header(im, 340);
         plant_record(im, 312, 0, "F");
         im->put(8, 312);
     }},
    {"header counters at their limits", [](Image* im, std::mt19937*) {
         // At these values adding a block size or counting one more block would wrap around to a
         // small number.
         sound_header(im, 0xFFFFFFFFu);
         im->put(area_image::BLOCKS, 0xFFFFFFFFu);
         im->put(area_image::LAST_BLOCK, 0xFFFFFFFFu);
     }},
    {"short file", [](Image* im, std::mt19937* r) {
         im->bytes.resize(100);
         for (auto& b : im->bytes) b = uint8_t((*r)());
     }},
    {"empty file", [](Image* im, std::mt19937*) { im->bytes.clear(); }},
    {"longer file", [](Image* im, std::mt19937* r) {
         im->bytes.resize(70000);
         for (auto& b : im->bytes) b = uint8_t((*r)());
     }},
};

TEST(Area, DamagedFilesNeverCrashOrHang) {
    std::mt19937 random(2024);
    for (const Damage& d : damages) {
        // The description decides the number of rounds: a case with "random" in its text runs 40
        // times, so rewording one changes the coverage.
        int rounds = std::strstr(d.what, "random") ? 40 : 1;
        for (int round = 0; round < rounds; ++round) {
            AreaDirectory dir("fuzz");
            Image image;
            image.bytes.assign(65536, 0);
            d.make(&image, &random);
            ASSERT_TRUE(image.write(dir.file()));
            // A file that others can read is refused before its contents matter, so without this
            // mode the damage might never be looked at.
            chmod(dir.file().c_str(), 0600);
            EXPECT_EQ(run_in_child(use_damaged_area, 20), 0) << d.what << " round " << round;
            // Whatever the process changed leaves sound lists behind.
            EXPECT_TRUE(area_sound(dir.file())) << d.what << " round " << round;
        }
    }
}

// A file changed under running processes: each change is judged afresh.
TEST(Area, DamageWhileOpenIsSurvived) {
    AreaDirectory dir("livefuzz");
    int result = run_in_child([&] {
        std::mt19937 random(77);
        for (int round = 0; round < 200; ++round) {
            std::string name = "LIVE" + std::to_string(round);
            RexxRegisterFunctionDll(name.data(), sz("testsub"), sz("TestFunc"));
            Image image;
            if (!image.read(dir.file())) return 1;
            // Any byte can be hit, header and list heads included, while the engine in this same
            // process keeps using the area.
            for (int n = 0; n < 40; ++n) image.bytes[random() % 65536] = uint8_t(random());
            if (round % 50 == 7) image.put(area_image::NEXT_FREE, uint32_t(random()));
            // Written in place: the file keeps its size while it is mapped.
            std::fstream f(dir.file(), std::ios::in | std::ios::out | std::ios::binary);
            // Opened for reading and writing, the file is not truncated. Image::write would cut it
            // to nothing first, and touching a mapped page past the end of its file raises SIGBUS.
            f.write(reinterpret_cast<const char*>(image.bytes.data()), 65536);
            f.close();
            // Results 1 to 4 come from the look-ups and are tolerated here; 5 and 6 mean that a
            // new registration went wrong.
            if (use_damaged_area() > 4) return 2;
        }
        return 0;
    }, 60);
    EXPECT_EQ(result, 0);
}

// ---- files and directories that are not trusted -----------------------------------

TEST(Area, FilesOthersCouldChangeAreNotUsed) {
    struct Case {
        const char* what;
        void (*make)(const std::string& dir, const std::string& file);
    } cases[] = {
        {"readable by others", [](const std::string&, const std::string& file) {
             std::ofstream(file).put('x');
             chmod(file.c_str(), 0644);
         }},
        {"a symbolic link", [](const std::string& dir, const std::string& file) {
             // The target has mode 0600, so the link itself is the only objection. In the next
             // case the mode is right too and only the link count of 2 is wrong.
             std::ofstream(dir + "/target").put('x');
             chmod((dir + "/target").c_str(), 0600);
             (void)!symlink((dir + "/target").c_str(), file.c_str());
         }},
        {"a second link", [](const std::string& dir, const std::string& file) {
             std::ofstream(file).put('x');
             chmod(file.c_str(), 0600);
             (void)!link(file.c_str(), (dir + "/other").c_str());
         }},
    };
    for (const Case& c : cases) {
        AreaDirectory dir("unsafe");
        c.make(dir.path, dir.file());
        int result = run_in_child([] {
            // The same refusal has two codes: 20 for a function and 1002 for a handler. A query
            // then reports 30, not found, instead of an error.
            if (RexxRegisterFunctionDll(sz("F"), sz("testsub"), sz("TestFunc")) != 20) return 1;
            if (RexxRegisterSubcomDll(sz("E"), sz("testsub"), sz("TestHandler"), nullptr, 0) != 1002)
                return 2;
            if (RexxQueryFunction(sz("F")) != 30) return 3;
            // Registrations by entry point do not need the area.
            auto handler = [](PRXSTRING, PUSHORT, PRXSTRING) -> ULONG { return 0; };
            if (RexxRegisterSubcomExe(sz("E"), reinterpret_cast<PFN>(+handler), nullptr) != 0) return 4;
            return 0;
        });
        EXPECT_EQ(result, 0) << c.what;
        struct stat st;
        // stat follows the symbolic link, so in that case the size checked is the target's. One
        // byte means nothing was extended to the size of an area.
        ASSERT_EQ(stat(dir.file().c_str(), &st), 0);
        EXPECT_EQ(st.st_size, 1) << c.what << ": the file is left alone";
    }
}

TEST(Area, OpenDirectoryFallsBackToThePrivateOne) {
    AreaDirectory dir("opendir");
    chmod(dir.path.c_str(), 0755);
    std::string fallback = "/tmp/zendrik-" + std::to_string(geteuid());
    // The fallback directory outlives the test and serves other processes of this user, so the
    // process number keeps the name from clashing, and the child drops it again.
    std::string name = "FALLBACK" + std::to_string(getpid());
    int result = run_in_child([&] {
        if (RexxRegisterFunctionDll(name.data(), sz("testsub"), sz("TestFunc")) != 0) return 1;
        return RexxDeregisterFunction(name.data()) == 0 ? 0 : 2;
    });
    EXPECT_EQ(result, 0);
    EXPECT_NE(access(dir.file().c_str(), F_OK), 0) << "nothing is made in an open directory";
    struct stat st;
    // lstat does not follow links, so a symbolic link to a directory would fail the next check.
    ASSERT_EQ(lstat(fallback.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat((fallback + "/" + area_image::kFileName).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Area, GlobalScbsZeroKeepsRegistrationsInTheProcess) {
    AreaDirectory dir("private");
    int result = run_in_child([&] {
        platform::SettingsKey key;
        // The setting has to be in place before this process makes its first registration.
        if (platform::create_key(platform::Hive::CurrentUser, "Software\\Zendrik\\Rexx\\ExecOptions",
                                 &key) != 0 ||
            platform::set_value(key, "GlobalSCBs", platform::kRegDword, platform::dword_data(0)) != 0)
            return 1;
        if (RexxRegisterFunctionDll(sz("PRIV"), sz("testsub"), sz("TestFunc")) != 0) return 2;
        if (RexxRegisterFunctionDll(sz("PRIV"), sz("testsub"), sz("TestFunc")) != 10) return 3;
        if (RexxQueryFunction(sz("PRIV")) != 0) return 4;
        char buffer[16];
        RXSTRING result = {sizeof buffer, buffer};
        std::vector<RXSTRING> args = make_args({"p"});
        if (RexxCallFunction(sz("PRIV"), 1, args.data(), nullptr, &result, nullptr) != 0) return 5;
        return std::string(result.strptr, result.strlength) == "p" ? 0 : 6;
    });
    EXPECT_EQ(result, 0);
    EXPECT_NE(access(dir.file().c_str(), F_OK), 0) << "a private area has no file";
    // Another process with the shared area does not see it.
    EXPECT_EQ(run_in_child([&] {
                  // The first child's setting is kept in the settings directory, so this process
                  // is pointed at another one; otherwise it would get a private area too and make
                  // no file.
                  setenv("ZENDRIK_REGISTRY_DIR", (dir.path + "/other-settings").c_str(), 1);
                  return int(RexxQueryFunction(sz("PRIV")));
              }),
              30);
    EXPECT_EQ(access(dir.file().c_str(), F_OK), 0) << "that process made the shared area";
}

TEST(Area, ABlockEndingAtTheAreaEndIsRefused) {
    AreaDirectory dir("edge");
    // Gives the cases a well-formed file to start from; they then move only its free offset.
    ASSERT_EQ(run_in_child([] { return int(RexxRegisterFunctionDll(sz("SEED"), sz("testsub"), sz("TestFunc"))); }), 0);
    struct Case {
        uint32_t next_free;
        int expect;
    } cases[] = {
        {65536 - 96, 20},      // would end exactly at the end
        {65536 - 96 - 1, 0},   // ends one byte before it
    };
    for (const Case& c : cases) {
        Image image;
        ASSERT_TRUE(image.read(dir.file()));
        image.put(area_image::NEXT_FREE, c.next_free);
        ASSERT_TRUE(image.write(dir.file()));
        EXPECT_EQ(run_in_child([] { return int(RexxRegisterFunctionDll(sz("EDGE"), sz("testsub"), sz("TestFunc"))); }),
                  c.expect)
            << c.next_free;
        ASSERT_TRUE(image.read(dir.file()));
        // A refusal leaves the offset alone, while an accepted block moves it from 65439 by 96 to
        // 65535, the highest end allowed.
        EXPECT_EQ(image.get(area_image::NEXT_FREE), c.expect == 0 ? 65535u : c.next_free);
    }
}

// Processes that register and drop in turn (a server's workers coming and
// going) must not fill the file for good: the room of dropped records comes
// back, and the records still on the lists keep their texts and order.
TEST(Area, DroppedRecordsGiveTheirRoomBack) {
    AreaDirectory dir("compact");
    int result = run_in_child([] {
        if (RexxRegisterFunctionDll(sz("KEEPFIRST"), sz("testsub"), sz("TestFunc")) != 0) return 1;
        if (RexxRegisterSubcomDll(sz("KEEPENV"), sz("testsub"), sz("TestHandler"), nullptr, 0) != 0) return 2;
        // Each cycle leaves a dropped block of at least 96 bytes: 2,000 of
        // them are three times the area.
        for (int i = 0; i < 2000; ++i) {
            std::string name = "CYCLE" + std::to_string(i);
            if (RexxRegisterFunctionDll(sz(name.c_str()), sz("testsub"), sz("TestFunc")) != 0) return 3;
            if (i == 1000 && RexxRegisterFunctionDll(sz("KEEPMIDDLE"), sz("testsub"), sz("TestFunc")) != 0)
                return 4;
            if (RexxDeregisterFunction(sz(name.c_str())) != 0) return 5;
        }
        if (RexxQueryFunction(sz("KEEPFIRST")) != 0 || RexxQueryFunction(sz("KEEPMIDDLE")) != 0) return 6;
        if (RexxQueryFunction(sz("CYCLE1999")) != 30) return 7;
        char buffer[16];
        RXSTRING out = {sizeof buffer, buffer};
        std::vector<RXSTRING> args = make_args({"k"});
        if (RexxCallFunction(sz("KEEPFIRST"), 1, args.data(), nullptr, &out, nullptr) != 0) return 8;
        return std::string(out.strptr, out.strlength) == "k" ? 0 : 9;
    });
    EXPECT_EQ(result, 0);
    size_t counts[3];
    ASSERT_TRUE(area_sound(dir.file(), counts));
    EXPECT_EQ(counts[0], 1u);  // KEEPENV
    EXPECT_EQ(counts[2], 2u);  // KEEPMIDDLE, KEEPFIRST
    Image image;
    ASSERT_TRUE(image.read(dir.file()));
    std::vector<Record> functions;
    ASSERT_TRUE(image.list(2, &functions));
    ASSERT_EQ(functions.size(), 2u);
    EXPECT_EQ(functions[0].name, "KEEPMIDDLE");
    EXPECT_EQ(functions[1].name, "KEEPFIRST");
    EXPECT_EQ(functions[1].procedure, "TestFunc");
    // A later process finds the moved records as well.
    EXPECT_EQ(run_in_child([] { return int(RexxQueryFunction(sz("KEEPMIDDLE"))); }), 0);
}

}  // namespace
