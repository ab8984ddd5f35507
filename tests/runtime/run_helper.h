// Runs REXX source or hand-made byte code through the interpreter directly,
// with a run context built here as the run driver builds one, and captures
// what the run writes.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/api/console.h"
#include "engine/api/task.h"
#include "engine/compiler/bytecode.h"
#include "engine/compiler/clause_compiler.h"
#include "engine/compiler/errors.h"
#include "engine/compiler/program_image.h"
#include "engine/compiler/storage.h"
#include "engine/runtime/interpreter.h"

struct RunOutcome {
    int rc = 0;           // interpret's return code (or the compile error)
    std::string out;      // standard output: SAY, traceback lines
    std::string err;      // standard error: messages
    std::string result;   // the program's result; "<none>" when it returned none
};

// Runs a compiled image. Arguments are given as texts; nullptr is an omitted one.
inline RunOutcome run_image(ProgramImage* image, std::string_view source,
                            const std::vector<const char*>& args = {}) {
    EngineLockHold hold;
    RunOutcome outcome;
    std::vector<ValueDesc> argv(args.size() + 1);
    for (size_t k = 0; k < args.size(); ++k) {
        ValueDesc& v = argv[args.size() - 1 - k];  // argument 1 deepest
        if (args[k]) value_set(args[k], uint32_t(std::strlen(args[k])), &v, true);
        else v = NullValue;
    }
    RunContext ctx{};
    value_stack_reserve(&ctx);
    ctx.image = image;
    ctx.argc = uint32_t(args.size());
    ctx.args = argv.data();
    ctx.result = NullValue;
    for (ValueDesc& p : ctx.pending) p = NullValue;
    ctx.location = 1;
    RunSetup setup{};
    setup.program_name = "test.rex";
    setup.environment = "COMMAND";
    setup.source = source;
    setup.halt_interval = 4;
    setup.compile_options = 0xB8;
    setup.no_arg_prompt = true;

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    outcome.rc = interpret(&ctx, setup);
    console_flush();
    outcome.out = testing::internal::GetCapturedStdout();
    outcome.err = testing::internal::GetCapturedStderr();
    if (ctx.result.is_absent()) {
        outcome.result = "<none>";
    } else {
        value_text(&ctx.result);
        outcome.result = std::string(ctx.result.view());
    }
    EXPECT_EQ(ctx.current, nullptr) << "levels left behind";
    EXPECT_EQ(ctx.stack_top, ctx.stack_memory + kValueStackSlots) << "values left on the stack";
    value_stack_release(&ctx);
    return outcome;
}

// Compiles and runs source.
inline RunOutcome run_rexx(std::string_view source, const std::vector<const char*>& args = {}) {
    ProgramImage image{};
    RunOutcome outcome;
    testing::internal::CaptureStderr();
    int e = compile_program(source.data(), source.size(), "test.rex", &image);
    std::string compile_err = testing::internal::GetCapturedStderr();
    if (e) {
        outcome.rc = e;
        outcome.err = compile_err;
        return outcome;
    }
    program_image_rebase(&image);
    outcome = run_image(&image, source, args);
    program_image_free(&image);
    return outcome;
}

// Builds a program image from hand-written byte code and literals; symbols
// 0 to 2 are RC, RESULT and SIGL, then the given names.
struct HandImage {
    ProgramImage image{};
    std::vector<uint8_t> code;
    std::vector<ValueDesc> literals;
    std::vector<SymbolEntry> symbols;

    HandImage(std::vector<uint8_t> bytes, const std::vector<const char*>& lits,
              const std::vector<const char*>& names = {}) {
        // Offset 0 is never executed; the spare bytes follow the code.
        code.assign(1 + bytes.size() + kCodeSpareBytes, 0);
        std::copy(bytes.begin(), bytes.end(), code.begin() + 1);
        for (const char* l : lits) {
            ValueDesc v;
            value_set(l, uint32_t(std::strlen(l)), &v, true);
            value_to_int(&v);  // as the compiler stores whole-number literals
            literals.push_back(v);
        }
        literals.resize(literals.size() + kTableSpare, NullValue);
        std::vector<const char*> all = {"RC", "RESULT", "SIGL"};
        all.insert(all.end(), names.begin(), names.end());
        for (const char* n : all) {
            SymbolEntry s{};
            value_set(n, uint32_t(std::strlen(n)), &s.name, true);
            s.kind = SYM_SIMPLE;
            symbols.push_back(s);
        }
        symbols.resize(symbols.size() + kTableSpare, SymbolEntry{});
        image.code = code.data();
        image.code_length = uint32_t(code.size() - kCodeSpareBytes);
        image.literals = literals.data();
        image.literal_count = uint32_t(lits.size());
        image.literal_capacity = uint32_t(literals.size());
        image.symbols = symbols.data();
        image.symbol_count = uint32_t(all.size());
        image.symbol_capacity = uint32_t(symbols.size());
    }
};

// Byte-code writers for hand images.
inline void emit_u16(std::vector<uint8_t>& c, uint16_t v) {
    c.push_back(uint8_t(v));
    c.push_back(uint8_t(v >> 8));
}
inline void emit_u24(std::vector<uint8_t>& c, uint32_t v) {
    c.push_back(uint8_t(v));
    c.push_back(uint8_t(v >> 8));
    c.push_back(uint8_t(v >> 16));
}
inline void emit_op16(std::vector<uint8_t>& c, Opcode op, uint16_t v) {
    c.push_back(op);
    emit_u16(c, v);
}
