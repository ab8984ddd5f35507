// The source compiler's entries: compile a program into a ProgramImage, and
// compile the text of an INTERPRET instruction against a running program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/compiler/compiler_state.h"
#include "engine/compiler/program_image.h"

// Compile options from the run option byte of the task: statement table with
// (0x40 and 0x10) or (0x80 and 0x08); trace instructions with 0x04.
CompileOptions compile_options_from_run_bits(uint8_t run_bits);

// Compiles `length` bytes of source (up to the first Ctrl-Z) into *image,
// which must be empty (zero-filled). Returns 0, or the REXX error number after
// the "Error %d on line %u of %s: %s" message and the source line have been
// emitted; *image is then left empty. An empty source is error 2.
//
// On success the image holds: code (malloc, code_length + 4 bytes, the last
// four zero), the literal and symbol tables (capacity count + 40) with long
// texts as offsets into their pools (program_image_rebase makes them
// addresses), the label table, the statement table when asked for, and the
// source line count. Whole-number literals are in integer form. Symbols 0, 1
// and 2 are RC, RESULT and SIGL.
int compile_program(const char* source, size_t length, const char* program_name,
                    ProgramImage* image, const CompileOptions& options = CompileOptions{});

// The code of one INTERPRET string, in one malloc block: the code, its four
// zeroed spare bytes, then the statement table.
struct InterpretCode {
    uint8_t* code = nullptr;     // code_length + 4 bytes; ends with OP_INTERPRET_END
    uint32_t code_length = 0;
    StatementEntry* statements = nullptr;  // statement_count + terminator, inside the block; or null
    uint32_t statement_count = 0;
};

// Compiles `text` in INTERPRET mode against the running, rebased *image:
// labels are not collected; CALL, function calls and SIGNAL find labels in the
// image's label table (SIGNAL to a missing label is error 16; a routine name
// that is no label is a built-in or external call). New literals and symbols
// are appended to the image's tables in their spare entries; long texts are
// value_alloc storage marked VF_BORROWED, which the caller releases (with
// value_release) when it drops the appended entries again. The text's lines
// are its line-feed separated pieces, the last one ending at its end; line
// numbers start at first_line. Code is limited to 10,000 bytes. With `index`
// (index sets of the image's own entries, see ImageIndex) existing entries are
// found without a walk of the tables.
//
// Returns 0 and fills *out, or the REXX error number with the image's tables
// restored as they were; no message is emitted (the caller raises the error
// at run time, where SIGNAL ON SYNTAX can trap it).
//
// The result depends only on the text, the options, first_line (for the
// statement table) and the image's tables and labels as they stand.
int compile_interpret(std::string_view text, ProgramImage* image, const CompileOptions& options,
                      uint32_t first_line, InterpretCode* out, const ImageIndex* index = nullptr);
void interpret_code_free(InterpretCode* code);
