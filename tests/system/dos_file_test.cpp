// The file, directory and search functions in a temporary directory: round
// trips of make, remove, create, delete and rename; DOSDIR listings and their
// tokens; SETLOCAL and ENDLOCAL; attributes and last-write times. Names keep
// their case throughout.
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <regex>

#include "platform/environment.h"
#include "tests/streams/temp_dir.h"
#include "tests/support/bif_call.h"

namespace {

// Calls the file built-ins by name through BifScope and checks both the text they return and what
// they leave on disk, read back with exists, read_file and stat. Relative names resolve in the
// temporary directory, which is the current directory when a test begins. Calls within a test
// build on one another: an open stream, a DOSDIR search or a SETLOCAL level lasts from one call to
// the next, so the order of lines matters. Most refusals are expected as "0" or an empty string,
// not as a raised error.
struct DosFileTest : testing::Test {
    TempDir dir;
    test_support::BifScope call;
    std::string here() { return std::filesystem::current_path().string(); }
};

// Making a directory that exists and removing one that is gone both answer 0, so a script can tell
// a repeat from a success without trapping an error.
TEST_F(DosFileTest, DirectoriesRoundTrip) {
    EXPECT_EQ(call("DOSMKDIR", {"Sub"}), "1");
    EXPECT_EQ(call("_MKDIR", {"Sub"}), "0");
    EXPECT_EQ(call("DOSISDIR", {"Sub"}), "1");
    EXPECT_EQ(here(), dir.path.string());  // testing did not change directory
    // Only the case differs from the directory made above, so this line needs a case-sensitive
    // file system.
    EXPECT_EQ(call("DOSISDIR", {"sub"}), "0");
    EXPECT_EQ(call("DOSCHDIR", {"Sub"}), "1");
    EXPECT_EQ(call("DOSCD", {}), (dir.path / "Sub").string());
    EXPECT_EQ(call("_CD", {}), (dir.path / "Sub").string());
    // DIRECTORY changes directory and answers with the new one. The step up is also needed by
    // DOSRMDIR below, whose relative "Sub" would not resolve from inside Sub.
    EXPECT_EQ(call("DIRECTORY", {".."}), dir.path.string());
    // A failed change gives an empty string and must leave the current directory alone, which the
    // next line confirms.
    EXPECT_EQ(call("DIRECTORY", {"nowhere"}), "");
    EXPECT_EQ(call("DIRECTORY", {}), dir.path.string());
    EXPECT_EQ(call("DOSCHDIR", {"nowhere"}), "0");
    EXPECT_EQ(call("DOSRMDIR", {"Sub"}), "1");
    EXPECT_EQ(call("_RMDIR", {"Sub"}), "0");
    EXPECT_FALSE(exists("Sub"));
}

TEST_F(DosFileTest, FilesRoundTrip) {
    EXPECT_EQ(call("DOSCREAT", {"New.TXT"}), "1");
    EXPECT_TRUE(exists("New.TXT"));
    EXPECT_FALSE(exists("new.txt"));
    // Content goes in first, because emptying a file that is already empty would prove nothing.
    write_file("New.TXT", "data");
    EXPECT_EQ(call("_CREAT", {"New.TXT"}), "1");  // empties it
    EXPECT_EQ(read_file("New.TXT"), "");
    EXPECT_EQ(call("DOSRENAME", {"New.TXT", "Other.txt"}), "1");
    EXPECT_TRUE(exists("Other.txt") && !exists("New.TXT"));
    // Never over an existing name.
    write_file("Taken.txt", "precious");
    EXPECT_EQ(call("DOSRENAME", {"Other.txt", "Taken.txt"}), "0");
    EXPECT_EQ(read_file("Taken.txt"), "precious");
    EXPECT_TRUE(exists("Other.txt"));
    EXPECT_EQ(call("DOSDEL", {"Other.txt"}), "1");
    EXPECT_EQ(call("_DEL", {"Other.txt"}), "0");
    EXPECT_EQ(call("DOSRENAME", {"missing", "x"}), "0");
}

// LINEOUT leaves its stream open under the name it was given. Rename and delete have to close that
// stream, or later output would go to a file that has moved or gone; the state UNKNOWN shows that
// no stream is left under the old name.
TEST_F(DosFileTest, FileFunctionsCloseTheStreamFirst) {
    EXPECT_EQ(call("LINEOUT", {"s.txt", "one"}), "0");
    EXPECT_EQ(call("DOSRENAME", {"s.txt", "t.txt"}), "1");
    EXPECT_EQ(call("STREAM", {"s.txt"}), "UNKNOWN");
    EXPECT_EQ(read_file("t.txt"), "one\n");  // buffered data reached the file before the move
    // Opens a stream again under the new name, so that DOSDEL too meets an open one.
    EXPECT_EQ(call("LINEOUT", {"t.txt", "two"}), "0");
    EXPECT_EQ(call("DOSDEL", {"t.txt"}), "1");
    EXPECT_EQ(call("STREAM", {"t.txt"}), "UNKNOWN");
    EXPECT_FALSE(exists("t.txt"));
}

// The explicit length 3 keeps the NUL inside the argument. Passed on as a C string the name would
// end after "a", which exists here: DOSDEL would delete that file and DOSCREAT would empty it. The
// final read shows that neither happened.
TEST_F(DosFileTest, NulInANameNeverReachesTheSystem) {
    write_file("a", "keep");
    using test_support::Arg;
    for (const char* f : {"DOSDEL", "DOSCREAT", "DOSMKDIR", "DOSRMDIR", "DOSCHDIR", "DOSISDIR"})
        EXPECT_EQ(call(f, {Arg("a\0b", 3)}), "0") << f;
    EXPECT_EQ(call("DOSRENAME", {Arg("a\0b", 3), "c"}), "0");
    EXPECT_EQ(read_file("a"), "keep");
}

TEST_F(DosFileTest, DosdirListsWithPatterns) {
    // Created out of order, so that a.txt coming first below shows a sorted listing. The five
    // bytes are the size expected from the S format.
    for (const char* name : {"b.txt", "a.txt", "c.dat", "noext"}) write_file(name, "12345");
    std::filesystem::create_directory("dir.txt");
    // The format and the required attributes belong to each call.
    EXPECT_EQ(call("DOSDIR", {"*.txt", "N"}), "a.txt");
    EXPECT_EQ(call("_DIR", {nullptr, "N"}), "b.txt");
    // An omitted pattern continues the current search. Format letters are taken in either case but
    // without blanks between them: "ns" works below and "N S" is error 40.
    EXPECT_EQ(call("DOSDIR", {nullptr, "nA"}), "dir.txt D");
    // A finished search keeps answering with an empty string and does not start over.
    EXPECT_EQ(call("DOSDIR", {}), "");
    EXPECT_EQ(call("DOSDIR", {}), "");

    std::vector<std::string> all;
    for (std::string name = call("DOSDIR", {"*.*", "N"}); !name.empty(); name = call("DOSDIR", {nullptr, "N"}))
        all.push_back(name);
    // "*.*" also matches noext, which has no period, and the listing includes "." and "..".
    EXPECT_EQ(all, (std::vector<std::string>{".", "..", "a.txt", "b.txt", "c.dat", "dir.txt", "noext"}));

    EXPECT_EQ(call("DOSDIR", {"?.dat", "ns"}), "c.dat 5");
    EXPECT_EQ(call("DOSDIR", {"?.dat", "N S"}), "error 40");
}

TEST_F(DosFileTest, DosdirFormatsAndAttributes) {
    write_file("f.txt", "12345");
    std::filesystem::create_directory("d");
    // With no write permission for anyone the file is reported as read-only, the R that ends the
    // default format.
    chmod("f.txt", 0444);
    std::string entry = call("DOSDIR", {"f.txt"});
    EXPECT_TRUE(std::regex_match(entry, std::regex("f\\.txt 5 [0-9]{2}/[0-9]{2}/[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} R")))
        << entry;
    EXPECT_EQ(call("DOSDIR", {}), "");  // no wildcard: one match only
    EXPECT_EQ(call("DOSDIR", {"d", "NA"}), "d D");
    // The fourth argument lets only directories through. The four calls give ".", "..", "d" and
    // then an empty string, since f.txt matches "*" but is no directory.
    EXPECT_EQ(call("DOSDIR", {"*", "N", "dhs", "D"}), ".");
    EXPECT_EQ(call("DOSDIR", {nullptr, "N", nullptr, "d"}), "..");
    EXPECT_EQ(call("DOSDIR", {nullptr, "N", nullptr, "D"}), "d");
    EXPECT_EQ(call("DOSDIR", {nullptr, "N", nullptr, "D"}), "");
    EXPECT_EQ(call("DOSDIR", {"nothing*", "N"}), "");
    EXPECT_EQ(call("DOSDIR", {"missing.txt", "N"}), "");
}

TEST_F(DosFileTest, DosdirTokens) {
    for (const char* name : {"f1", "f2", "f3"}) write_file(name, "");
    EXPECT_EQ(call("DOSDIR", {"f?", "N"}), "f1");
    // The token stands for the search that is current at this moment, so it has to be fetched
    // before another DOSDIR with a pattern starts a new one.
    std::string token = call("DOSDIRPOS", {});
    ASSERT_EQ(token.size(), 4u);
    // A new search leaves the handed-out one alone; the token resumes it.
    EXPECT_EQ(call("DOSDIR", {"*", "N", nullptr, "D"}), ".");
    EXPECT_EQ(call("DOSDIR", {nullptr, "N", nullptr, nullptr, token.c_str()}), "f2");
    // Resuming by token also made that search the current one again. Without a token this call
    // therefore gives f3, and not the ".." that would come next in the "*" search.
    EXPECT_EQ(call("DOSDIR", {nullptr, "N"}), "f3");
    EXPECT_EQ(call("DOSDIR", {}), "");
    EXPECT_EQ(call("DOSDIRCLOSE", {token.c_str()}), "0");  // exhausted searches close themselves

    EXPECT_EQ(call("DOSDIR", {"f?", "N"}), "f1");
    token = call("_DIRPOS", {});
    EXPECT_EQ(call("_DIRCLOSE", {token.c_str()}), "1");
    EXPECT_EQ(call("DOSDIRCLOSE", {token.c_str()}), "0");
    // Closing the current search by its token leaves nothing to continue, so f2 is not returned.
    EXPECT_EQ(call("DOSDIR", {}), "");

    // Searches left open end with their run.
    EXPECT_EQ(call("DOSDIR", {"f?", "N"}), "f1");
    token = call("DOSDIRPOS", {});
    // Called directly to stand for the end of a run; the token must be unknown afterwards.
    system_bifs_run_end();
    EXPECT_EQ(call("DOSDIRCLOSE", {token.c_str()}), "0");
}

TEST_F(DosFileTest, SetlocalRestoresDirectoryAndEnvironment) {
    std::filesystem::create_directory("Work");
    // One variable exists before the first SETLOCAL and the other does not, so the test covers
    // both putting back a changed value and removing an added one.
    ASSERT_TRUE(platform::set_environment("TAMRIN_KEPT", "before"));
    platform::unset_environment("TAMRIN_ADDED");
    EXPECT_EQ(call("SETLOCAL", {}), "1");
    EXPECT_EQ(call("DOSCHDIR", {"Work"}), "1");
    platform::set_environment("TAMRIN_KEPT", "changed");
    platform::set_environment("TAMRIN_ADDED", "new");
    EXPECT_EQ(call("SETLOCAL", {}), "1");  // nested
    EXPECT_EQ(call("DOSCHDIR", {"/"}), "1");
    EXPECT_EQ(call("ENDLOCAL", {}), "1");
    // The inner ENDLOCAL undoes one level only: back from "/" to Work, with the variable added
    // before the second SETLOCAL still set.
    EXPECT_EQ(here(), (dir.path / "Work").string());
    EXPECT_EQ(platform::get_environment("TAMRIN_ADDED").value_or("-"), "new");
    EXPECT_EQ(call("ENDLOCAL", {}), "1");
    EXPECT_EQ(here(), dir.path.string());
    EXPECT_EQ(platform::get_environment("TAMRIN_KEPT").value_or("-"), "before");
    EXPECT_FALSE(platform::get_environment("TAMRIN_ADDED"));
    // Both saved levels are used up, so there is nothing to restore.
    EXPECT_EQ(call("ENDLOCAL", {}), "0");
}

TEST_F(DosFileTest, ChmodTogglesReadOnly) {
    write_file("f", "x");
    // Sets a known mode whatever the umask is, because the checks below compare exact permission
    // bits.
    chmod("f", 0644);
    EXPECT_EQ(call("DOSCHMOD", {"f", "R"}), "1");
    struct stat st;
    stat("f", &st);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    EXPECT_EQ(call("DOSDIR", {"f", "A"}), "R");
    // R in the second argument sets read-only and in the third clears it. Clearing gives write
    // permission back to the owner alone, 0444 to 0644; h and a do not change the mode.
    EXPECT_EQ(call("_CHMOD", {"f", "ha", "r"}), "1");
    stat("f", &st);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(call("DOSCHMOD", {"missing", "R"}), "0");
}

TEST_F(DosFileTest, FdateSetsTheTimeWithoutTouchingTheData) {
    write_file("f.txt", "contents");
    EXPECT_EQ(call("DOSFDATE", {"f.txt", "20200102", "230405"}), "1");
    struct stat st;
    stat("f.txt", &st);
    std::tm t{};
    // The built-in takes local time, so the result is broken down with localtime_r and the test
    // holds in every time zone.
    localtime_r(&st.st_mtime, &t);
    EXPECT_EQ(t.tm_year + 1900, 2020);
    EXPECT_EQ(t.tm_mon + 1, 1);
    EXPECT_EQ(t.tm_mday, 2);
    EXPECT_EQ(t.tm_hour, 23);
    EXPECT_EQ(t.tm_min, 4);
    EXPECT_EQ(t.tm_sec, 4);  // seconds in steps of two
    EXPECT_EQ(read_file("f.txt"), "contents");
    // A short time is filled with zeros on the left: 1500 is read as 001500.
    EXPECT_EQ(call("_FDATE", {"f.txt", nullptr, "1500"}), "1");  // 00:15:00, the date kept
    stat("f.txt", &st);
    localtime_r(&st.st_mtime, &t);
    EXPECT_EQ(t.tm_mday, 2);
    EXPECT_EQ(t.tm_hour, 0);
    EXPECT_EQ(t.tm_min, 15);
    // Day 30 passes the plain range check, so this is a failure answered with 0. Day 32 is an
    // argument error.
    EXPECT_EQ(call("DOSFDATE", {"f.txt", "20210230"}), "0");  // no 30 February
    EXPECT_EQ(call("DOSFDATE", {"f.txt"}), "1");
    EXPECT_EQ(call("DOSFDATE", {"missing.txt", "20200101"}), "0");
    EXPECT_FALSE(exists("missing.txt"));
}

TEST_F(DosFileTest, NamesAgainstTheFileSystem) {
    write_file("here.txt", "");
    std::filesystem::create_directory("bin");
    write_file("bin/tool", "");
    // There is no directory x: the ".." is resolved in the text of the name, without looking at
    // the disk.
    EXPECT_EQ(call("DOSFNAME", {"x/../here.txt"}), (dir.path / "here.txt").string());
    EXPECT_EQ(call("VALIDNAME", {"not/yet/there"}), "1");
    EXPECT_EQ(call("DOSISDEV", {"here.txt"}), "0");
    // The list is separated by semicolons, and an entry that does not exist is passed over.
    ASSERT_TRUE(platform::set_environment("TAMRIN_DIRS", "nowhere;" + (dir.path / "bin").string()));
    EXPECT_EQ(call("DOSPATHFIND", {"tool", "TAMRIN_DIRS"}), (dir.path / "bin" / "tool").string());
    // The file is in the current directory, which is not searched unless the list names it.
    EXPECT_EQ(call("DOSPATHFIND", {"here.txt", "TAMRIN_DIRS"}), "");
    EXPECT_EQ(call("DOSPATHFIND", {"bin/tool"}), (dir.path / "bin" / "tool").string());
    // An existing directory goes whole into the path field and gains a slash. A plain name that is
    // no directory would give "- - bin -".
    EXPECT_EQ(call("PARSEFN", {"bin"}), "- bin/ - -");
}

}  // namespace
