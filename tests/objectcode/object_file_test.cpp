// Object code behind a program's source text: appending, replacing in place
// (and cutting off what a longer old image left), finding and reading it
// back, the 16-bit layout on request, and the exported entry points, with
// incompatible, damaged and too-large images ignored.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/compiler/errors.h"
#include "engine/compiler/object_code.h"
#include "include/rexxsaa.h"
#include "tests/objectcode/sample_image.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Serialises the sample program, with or without its statement table; the tests use the two forms
// as a longer and a shorter image of the same program. Failures are reported with EXPECT because
// ASSERT cannot be used in a function that returns a value.
Bytes build(bool with_statements) {
    sample::OwnedImage im(sample::sample_program().build());
    uint8_t* data = nullptr;
    uint32_t length = 0;
    EXPECT_TRUE(build_object_image(im.image, with_statements, &data, &length));
    Bytes bytes(data, data + length);
    std::free(data);
    return bytes;
}

// Global because the message sink is a plain function and can carry no state of its own. SetUp
// empties it, and a test that runs several cases must empty it before each.
std::vector<std::string> messages;
void capture(const char* line, size_t length) { messages.emplace_back(line, length); }

// A program file in a fresh temporary directory, open for reading and writing.
class ProgramFile : public testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/objfileXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        path_ = dir_ + "/prog.rex";
        previous_sink_ = set_message_sink(capture);
        messages.clear();
    }
    void TearDown() override {
        if (fd_ >= 0) close(fd_);
        // The file goes first, since rmdir removes only an empty directory.
        unlink(path_.c_str());
        rmdir(dir_.c_str());
        set_message_sink(previous_sink_);
        // The reader set by the 16-bit test applies beyond that fixture object; left in place, it
        // would change the layout that later tests expect to be written.
        set_16bit_object_setting_reader(nullptr);
    }
    // Replaces whatever the file held. The descriptor is kept in fd_ for TearDown to close, so a
    // test that calls this twice must close the first one itself.
    int open_with(const std::string& content) {
        fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        EXPECT_EQ(write(fd_, content.data(), content.size()), ssize_t(content.size()));
        return fd_;
    }
    Bytes contents() const {
        // Seeking to the end gives the size but also moves the file offset there, while pread
        // leaves the offset alone. A later check for offset 0 therefore shows that the code under
        // test rewound the file.
        Bytes b(size_t(lseek(fd_, 0, SEEK_END)));
        EXPECT_EQ(pread(fd_, b.data(), b.size(), 0), ssize_t(b.size()));
        return b;
    }
    // Overwrites bytes of the file at `at` bytes before its end.
    void patch_from_end(size_t at, const Bytes& bytes) {
        // The distance must be at least the number of bytes written, or the file grows. In the
        // 9-byte trailer the type is 9 bytes from the end, the version 8, the size field 6 and the
        // magic 2, so a distance of 8 with two bytes replaces just the version.
        off_t end = lseek(fd_, 0, SEEK_END);
        ASSERT_EQ(pwrite(fd_, bytes.data(), bytes.size(), end - off_t(at)), ssize_t(bytes.size()));
    }
    // The image as found and read back through the internal entries.
    Bytes read_back() {
        uint32_t offset = 0;
        EXPECT_EQ(find_object_in_file(fd_, &offset, true), OBJECT_FOUND);
        uint8_t* data = nullptr;
        uint32_t length = 0;
        // A refused image comes back as an empty vector, so callers that index the result must
        // check for that first.
        if (!load_object_from_file(fd_, offset, &data, &length)) return {};
        Bytes b(data, data + length);
        std::free(data);
        return b;
    }

    std::string dir_, path_;
    int fd_ = -1;
    MessageSink previous_sink_ = nullptr;
};

const std::string kSource = "say 'hi'\n";

// The image as written to a file: the trailer's size field negated.
Bytes as_in_file(Bytes image) {
    // In memory the field is 0; in a file it holds 0 minus the image size in 32-bit unsigned
    // arithmetic, so a size of 45 is stored as 0xFFFFFFD3. The parameter is a copy, which leaves
    // the caller's image in its memory form.
    write_u32(&image[image.size() - 6], 0u - uint32_t(image.size()));
    return image;
}

TEST_F(ProgramFile, AppendAddsCtrlZAndTheImageAndReadsBack) {
    Bytes image = build(true);
    int fd = open_with(kSource);
    EXPECT_EQ(append_object_to_file(fd, image.data(), uint32_t(image.size()), false), image.size());

    Bytes file = contents();
    ASSERT_EQ(file.size(), kSource.size() + 1 + image.size());
    EXPECT_EQ(std::string(file.begin(), file.begin() + kSource.size()), kSource);
    EXPECT_EQ(file[kSource.size()], kCtrlZ);
    EXPECT_EQ(Bytes(file.begin() + kSource.size() + 1, file.end()), as_in_file(image));
    EXPECT_EQ(read_back(), as_in_file(image));
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 0);  // readers leave the file at its start
    EXPECT_TRUE(messages.empty());
}

TEST_F(ProgramFile, NoSecondCtrlZAfterOneAlreadyThere) {
    Bytes image = build(false);
    int fd = open_with(kSource + "\x1a");
    ASSERT_EQ(append_object_to_file(fd, image.data(), uint32_t(image.size()), false), image.size());
    EXPECT_EQ(contents().size(), kSource.size() + 1 + image.size());
}

TEST_F(ProgramFile, AppendingAgainReplacesTheImageAndCutsOffTheRest) {
    Bytes longer = build(true), shorter = build(false);
    // Without this difference in length the test could not show that the tail of the old image is
    // cut off.
    ASSERT_GT(longer.size(), shorter.size());
    int fd = open_with(kSource);
    const size_t base = kSource.size() + 1;

    ASSERT_EQ(append_object_to_file(fd, longer.data(), uint32_t(longer.size()), false), longer.size());
    ASSERT_EQ(append_object_to_file(fd, longer.data(), uint32_t(longer.size()), false), longer.size());
    EXPECT_EQ(contents().size(), base + longer.size());
    EXPECT_EQ(read_back(), as_in_file(longer));

    // A shorter image leaves nothing of the old one behind it.
    ASSERT_EQ(append_object_to_file(fd, shorter.data(), uint32_t(shorter.size()), false), shorter.size());
    EXPECT_EQ(contents().size(), base + shorter.size());
    EXPECT_EQ(read_back(), as_in_file(shorter));

    // Growing again after the cut must also start at the same base, directly behind the one
    // Ctrl-Z.
    ASSERT_EQ(append_object_to_file(fd, longer.data(), uint32_t(longer.size()), false), longer.size());
    EXPECT_EQ(contents().size(), base + longer.size());
    EXPECT_EQ(read_back(), as_in_file(longer));
}

TEST_F(ProgramFile, ATrailerThatNamesNoHeaderIsSourceText) {
    // The source happens to end like a trailer whose size points into the
    // text: it must be kept, not overwritten.
    std::string source = kSource + std::string(40, 'x');
    // Type 3, version 22, a size field and the magic bytes, as in a real trailer. The text is 9 +
    // 40 + 9 = 58 bytes long, so a size of 45 points back to offset 13, among the x characters,
    // where no image header stands.
    Bytes fake = {3, 22, 0, 0, 0, 0, 0, 0x62, 0x94};
    write_u32(&fake[3], 0u - 45);
    source.append(fake.begin(), fake.end());
    Bytes image = build(false);
    int fd = open_with(source);
    ASSERT_EQ(append_object_to_file(fd, image.data(), uint32_t(image.size()), false), image.size());
    Bytes file = contents();
    EXPECT_EQ(std::string(file.begin(), file.begin() + source.size()), source);
    EXPECT_EQ(file.size(), source.size() + 1 + image.size());
    EXPECT_EQ(read_back(), as_in_file(image));
}

TEST_F(ProgramFile, The16BitLayoutOnRequest) {
    Bytes image = build(true);
    int fd = open_with(kSource);
    set_16bit_object_setting_reader([] { return true; });
    RXSTRING in{image.size(), reinterpret_cast<PCH>(image.data())};
    // The return value counts the bytes handed in, not the smaller number that reached the file;
    // the written size has to be read back.
    EXPECT_EQ(RexxAppendObjectToFile(fd, &in), image.size());  // the native size

    Bytes written = read_back();
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(read_u16(&written[3]), kObjectVersion16);
    EXPECT_LT(written.size(), image.size());
    EXPECT_EQ(contents().size(), kSource.size() + 1 + written.size());
    sample::OwnedImage original(sample::sample_program().build()), loaded;
    ASSERT_TRUE(load_object_image(written.data(), written.size(), true, &loaded.image));
    sample::expect_same_image(original.image, loaded.image);
}

TEST_F(ProgramFile, GetObjectFromFile) {
    int fd = open_with(kSource);
    // Filled with junk so that the zero length and null pointer below can come only from the call.
    RXSTRING out{99, reinterpret_cast<PCH>(1)};
    EXPECT_EQ(RexxGetObjectFromFile(fd, &out), 0u);
    EXPECT_EQ(out.strlength, 0u);
    EXPECT_EQ(out.strptr, nullptr);

    Bytes image = build(true);
    RXSTRING in{image.size(), reinterpret_cast<PCH>(image.data())};
    ASSERT_EQ(RexxAppendObjectToFile(fd, &in), image.size());
    // One more than the image size means an object was found, which keeps the result apart from
    // the 0 for a file without one. The length in the RXSTRING is the plain size, and the caller
    // releases the buffer with RexxFreeMemory.
    EXPECT_EQ(RexxGetObjectFromFile(fd, &out), image.size() + 1);
    ASSERT_NE(out.strptr, nullptr);
    EXPECT_EQ(Bytes(out.strptr, out.strptr + out.strlength), as_in_file(image));
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 0);
    RexxFreeMemory(out.strptr);
}

// Images that are present but unusable: each is ignored (the source would be
// compiled), with the line the run driver shows.
struct Unusable {
    const char* what;
    size_t at_from_end;  // where the patch goes
    Bytes patch;
    ULONG get_result;    // RexxGetObjectFromFile: 0 or size + 1 (marked by 1)
    const char* message;
};

TEST_F(ProgramFile, UnusableImagesAreIgnored) {
    // The cases keep pointers into this string, so it must outlive them.
    const std::string k172 = " Error 172: Object code from incompatible version of REXX ignored";
    const Bytes image = build(true);
    const size_t n = image.size();
    // A distance d from the end of the file is offset n - d in the image: 8 reaches the trailer's
    // version, n - 85 reaches offset 85, the first opcode, and n - 80 reaches the header's total
    // at offset 80.
    const std::vector<Unusable> cases = {
        {"trailer version 31", 8, {31, 0}, 1, k172.c_str()},
        {"trailer version 11", 8, {11, 0}, 1, k172.c_str()},
        {"damaged byte code", n - 84 - 1, {0}, 1, k172.c_str()},
        {"header total too large", n - 80, {0xFF, 0xFF, 0xFF, 0xFF}, 0,
         "Error 176: saved object code too large"},
    };
    for (const Unusable& c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        int fd = open_with(kSource);
        ASSERT_EQ(append_object_to_file(fd, image.data(), uint32_t(n), false), n);
        patch_from_end(c.at_from_end, c.patch);

        uint32_t offset = 0;
        ObjectSearch found = find_object_in_file(fd, &offset, true);
        // Where the damage shows decides which step refuses: the search itself may report an
        // incompatible object, or it finds one and the load rejects it. Either way the two steps
        // together must give exactly one message. The pointer starts as 1 to prove that a failed
        // load sets it to null.
        if (found == OBJECT_FOUND) {
            uint8_t* data = reinterpret_cast<uint8_t*>(1);
            uint32_t length = 7;
            EXPECT_FALSE(load_object_from_file(fd, offset, &data, &length));
            EXPECT_EQ(data, nullptr);
        } else {
            EXPECT_EQ(found, OBJECT_INCOMPATIBLE);
        }
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], c.message);

        RXSTRING out{};
        EXPECT_EQ(RexxGetObjectFromFile(fd, &out), c.get_result ? n + 1 : 0);
        EXPECT_EQ(out.strptr, nullptr);
        // Closed here because the next round opens the file anew; -1 keeps TearDown from closing
        // the same descriptor twice.
        close(fd);
        fd_ = -1;
    }
}

TEST_F(ProgramFile, AnInvalidImageIsNotWritten) {
    Bytes image = build(false);
    // Offset 84 is where the code starts and 85 its first opcode. The append must check the image
    // before it touches the file, whose size therefore stays that of the source, without even a
    // Ctrl-Z.
    image[84 + 1] = 0;  // opcode 0
    int fd = open_with(kSource);
    RXSTRING in{image.size(), reinterpret_cast<PCH>(image.data())};
    EXPECT_EQ(RexxAppendObjectToFile(fd, &in), 0u);
    EXPECT_EQ(contents().size(), kSource.size());
    EXPECT_EQ(RexxAppendObjectToFile(fd, nullptr), 0u);
}

}  // namespace
