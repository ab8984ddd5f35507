// Object code: a compiled ProgramImage serialised as one contiguous object
// image, so a program can run later without compiling. Images travel in memory
// (an in-storage caller's second RXSTRING) and in files, behind the source
// text and a Ctrl-Z, where the trailer's last field locates the header.
//
// Layout (little-endian, offsets from the image start): an 84-byte header, then
// without gaps the byte code, the literal table and pool, the symbol table and
// pool, the label table and, optionally, the statement table; then a 9-byte
// trailer. The current layout (version 22) stores 10-byte literal, 16-byte
// symbol and 13-byte statement entries; the 16-bit layout (version 13, header
// flag bits 0x01 and 0x02 clear) stores 8-, 14- and 11-byte entries. Both are
// read; which entry sizes an image uses is told by its flags.
//
// Trust: every image that comes from a file or a caller is checked whole by
// valid_object_image before anything of it is used -- the header and trailer,
// every section, every table entry against its pool, every instruction and
// operand of the byte code, every PARSE template and compound-symbol tail
// descriptor the code or the tables refer to. An image that fails is ignored
// as an incompatible one is, and the source is compiled instead.
#pragma once

#include <cstddef>
#include <cstdint>

struct ProgramImage;

constexpr uint32_t kObjectHeaderBytes = 84;
constexpr uint32_t kObjectTrailerBytes = 9;
constexpr uint32_t kObjectMinBytes = kObjectHeaderBytes + kObjectTrailerBytes;
constexpr uint16_t kObjectMagic = 0x9462;
constexpr uint16_t kObjectVersion = 22;    // current layout
constexpr uint16_t kObjectVersion16 = 13;  // 16-bit layout
constexpr uint16_t kObjectVersionMin = 12;
constexpr uint16_t kObjectVersionMax = 30;
constexpr uint32_t kObjectTooLarge = 0xFFFFFFFF;  // header total of an image too large to save
constexpr uint8_t kCtrlZ = 26;                     // ends the source text before an image

// Header flags.
enum : uint8_t {
    OBJ_WIDE_TABLES = 0x01,      // 10-byte literal and 16-byte symbol entries
    OBJ_WIDE_STATEMENTS = 0x02,  // 13-byte statement entries
    OBJ_TRACE_ON = 0x80,         // compiled with trace instructions
};

// Serialises a compiled image (texts as pool offsets, or rebased) into new
// malloc storage of exactly the image size, in the current layout with the
// header flags image.flags | 0x03. The statement table goes in when
// with_statements and the image has one. False when memory is short or the
// image cannot be represented (a long text outside its pool); *data is then
// null.
bool build_object_image(const ProgramImage& image, bool with_statements, uint8_t** data,
                        uint32_t* length);

// The whole check described above. Accepts both layouts; the trailer's size
// field may be 0 (in memory) or the negated image size (from a file).
bool valid_object_image(const uint8_t* data, size_t length);

// Builds a ProgramImage from an image, first checking it whole: the byte code
// in a fresh code block with kCodeSpareBytes zero bytes behind it, literal and
// symbol tables kTableSpare entries larger than their counts, texts as pool
// offsets (as the compiler leaves them; program_image_rebase comes next), the
// statement table (with its terminator) only when with_statements. The image
// owns all its storage (block is null); the caller keeps `data`. False, with
// *out untouched, when the image fails the check; memory full raises error 5.
bool load_object_image(const uint8_t* data, size_t length, bool with_statements,
                       ProgramImage* out);

// Rewrites a current-layout image in the 16-bit layout into new malloc
// storage; a statement table with a column of 256 or more is left out. False
// when the image is not a valid current-layout image, a literal or symbol text
// is longer than the 16-bit length field holds, or memory is short.
bool object_image_to_16bit(const uint8_t* data, uint32_t length, uint8_t** out,
                           uint32_t* out_length);

// Files. `fd` is an open file descriptor; reads use pread and leave the file
// positioned at its start.
enum ObjectSearch : uint8_t {
    OBJECT_NONE,          // no trailer, or one that cannot locate an image in this file
    OBJECT_FOUND,         // *offset: the image's size, its header that far before the end
    OBJECT_INCOMPATIBLE,  // a trailer of a version outside 12..30
};
// With check_version an incompatible version also emits the 172 line.
ObjectSearch find_object_in_file(int fd, uint32_t* offset, bool check_version);

// Reads and checks whole the image whose header is `offset` bytes before the
// end of the file, into new malloc storage the caller frees. A header total of
// kObjectTooLarge emits the 176 line; an image that fails the check emits the
// 172 line. False on any failure (the source is then compiled).
bool load_object_from_file(int fd, uint32_t offset, uint8_t** data, uint32_t* length);

// Writes a checked image behind the file's source text: over the object image
// already there, else after a Ctrl-Z (added unless the file ends with one).
// The file is cut after the new image, so no bytes of a longer old image stay.
// The trailer's size field is set to the negated size of what was written. In
// the 16-bit layout when sixteen_bit (falling back to the current layout when
// the image does not fit it). Returns `length` (the current-layout size also
// when the 16-bit layout was written), 0 when the image fails the check or
// positioning or writing fails.
uint32_t append_object_to_file(int fd, const uint8_t* data, uint32_t length, bool sixteen_bit);

// The ExecOptions setting 16BitRxObject, read by RexxAppendObjectToFile at
// each call alongside the current task's run option, so a host that saves an
// image after its run gets the layout the setting asks for. The library
// installs the settings-store reader when it loads; without one the setting
// counts as 0.
using ObjectSettingReader = bool (*)();
void set_16bit_object_setting_reader(ObjectSettingReader reader);
