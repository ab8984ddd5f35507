// The engine's options: numbers read from the settings store under
// HKEY_CURRENT_USER\Software\Zendrik\Rexx\<section>. The engine only reads
// them; the workbench writes them.
#pragma once

#include <cstdint>

// Reads one option. A null or empty section means "ExecOptions". A missing
// key or value gives default_value; a 32-bit number is taken as it is; a text
// of at most kOptionTextBytes bytes gives its leading decimal number (blanks
// and one sign may come first; 0 when there are no digits; clamped to the
// 32-bit range); a longer text or any other type gives default_value.
int32_t read_option(const char* section, const char* name, int32_t default_value);

constexpr const char* kOptionsKeyPrefix = "Software\\Zendrik\\Rexx\\";
constexpr const char* kExecOptionsSection = "ExecOptions";
constexpr unsigned kOptionTextBytes = 260;

// The options of section ExecOptions, in the order of ExecOptionTable.
enum ExecOption {
    OPTION_GLOBAL_SCBS,          // 1: registrations in the shared area, 0: private
    OPTION_USE_OS_CONSOLE,       // non-zero: the console library is not loaded
    OPTION_NO_AUTO_ARG_PROMPT,   // non-zero: no automatic argument prompt
    OPTION_INIT_INTERNALS,       // 2: start the function package at RexxStart
    OPTION_TRACE_ON,
    OPTION_OBJECT_CODE,
    OPTION_DEV_DEBUG,
    OPTION_16BIT_OBJECT,         // object code in the 16-bit form
    OPTION_HALT_CHECK_PERCENT,   // halt test on every (100 / value)-th check point
    OPTION_BOUNDS_MESSAGES,      // non-zero: begin and end messages on the console
    OPTION_NO_ARG_PROMPTS,       // non-zero: no argument prompt for the run
    OPTION_CHILD_WINDOW,         // non-zero: the console window is a child window
    OPTION_CO_IN,                // queue object start
    OPTION_CO_UN,                // queue object end
    kExecOptionCount
};

struct ExecOptionEntry {
    const char* name;  // the value name in the store
    int32_t default_value;
};
extern const ExecOptionEntry ExecOptionTable[kExecOptionCount];

int32_t read_exec_option(ExecOption option);

// When the store was found locked by another process (kErrorBusy), the
// readers of the engine's settings note it: one line on standard error (once
// per process), and for a while options_store_resting() is true, so they use
// their defaults without waiting for the lock again.
void note_options_store_busy();
bool options_store_resting();
// Whether 16BitRxObject asks for object code in the 16-bit layout: the
// object writer's setting reader.
bool sixteen_bit_object_setting();
// Every ExecOptions value at once (one opening of the key).
void read_exec_options(int32_t values[kExecOptionCount]);

// The readers keep what they found while the settings store's files stay
// unchanged (platform::hive_stamp), and look at the files at every read;
// inside a check scope only at the first read of the scope on its thread,
// since a run start reads many options within moments. A run is one scope.
class OptionsCheckScope {
public:
    OptionsCheckScope();
    ~OptionsCheckScope();
    OptionsCheckScope(const OptionsCheckScope&) = delete;
    OptionsCheckScope& operator=(const OptionsCheckScope&) = delete;

private:
    bool outer_checked_;
};
