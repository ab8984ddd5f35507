// tamrin: runs a REXX program from the shell.
//
//   tamrin [options] program [arguments...]
//
// The program runs through RexxStart as a command: the arguments, joined by
// blanks, are its one argument string (none: no argument at all), and its
// first ADDRESS environment is COMMAND. A program given no argument runs
// without the argument prompt unless -p asks for it. The exit status is the
// program's return code (its low 8 bits), or n when the run ended with REXX
// error n; the engine writes its messages to standard error. This host uses
// nothing but the SAA interface of the library, and its one switch for
// terminal hosts: SAY and PULL use this process's standard output and input
// directly, never the console window library.
//
// SIGINT, SIGTERM and SIGHUP ask the program to halt (RexxSetHalt only sets a
// flag, so the handler may call it): HALT traps run, an untrapped halt ends
// the run with error 4, and streams and output are closed and flushed on the
// normal path. A second of these signals while the first still waits to be
// taken ends the process at once, so a program stuck in a command, a foreign
// call or a read can still be stopped. The library installs no handler; this host does, because it owns
// the process.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "include/rexxsaa.h"

// The library's own entry: this host is a terminal, its console is standard
// output and input.
extern "C" void TamrinTerminalConsole();
extern "C" int TamrinHaltPending();

namespace {

constexpr int kUsageStatus = 2;  // bad command line

const char kUsage[] =
    "usage: tamrin [options] program [arguments...]\n"
    "       tamrin [options] -e 'clauses' [arguments...]\n"
    "       tamrin [options] - [arguments...]   (the program from standard input)\n"
    "options:\n"
    "  -t LETTER      start with TRACE LETTER\n"
    "  -c             compile only: report errors, do not run\n"
    "  -p             prompt for the argument when none is given\n"
    "  -o             compile and save the object code behind the program's source\n"
    "                 (run it again after the source changes)\n"
    "  -e TEXT        run TEXT as the program\n"
    "  -v, --version  show the language processor's version\n"
    "  -h, --help     show this help\n"
    "With no program name and standard input not a terminal, the program is\n"
    "read from standard input. Ctrl-C halts the program (HALT condition, else\n"
    "error 4); a second Ctrl-C ends it at once.\n";

constexpr char kStandardInputName[] = "-";  // the program name of a program read from standard input

// ---- signals ------------------------------------------------------------------------

constexpr int kHaltSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t halt_signalled = 0;  // a halt was asked for and the run has not ended

void on_halt_signal(int signal_number) {
    if (halt_signalled && TamrinHaltPending()) {
        // The second request while the program has not taken the first (it
        // is stuck in a command, a foreign call or a read): end the process
        // the way the signal would have, so the caller sees it. A program
        // that took the first request (a HALT trap that goes on) is asked
        // again instead.
        struct sigaction plain = {};
        plain.sa_handler = SIG_DFL;
        sigaction(signal_number, &plain, nullptr);
        raise(signal_number);
        _exit(128 + signal_number);
    }
    halt_signalled = 1;
    int saved = errno;
    RexxSetHalt(LONG(getpid()), 0);
    errno = saved;
}

// Signals the shell left ignored (nohup, a background job) stay ignored.
void catch_halt_signals() {
    struct sigaction action = {};
    action.sa_handler = on_halt_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // a read or a wait for a command goes on; the halt comes at the next clause
    for (int signal_number : kHaltSignals) {
        struct sigaction old;
        if (sigaction(signal_number, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(signal_number, &action, nullptr);
    }
}

struct Options {
    std::string trace;        // letters of -t
    bool compile_only = false;
    bool prompt = false;      // -p: let the library prompt for a missing argument
    bool save_object = false;
    bool have_text = false;   // -e given
    std::string text;         // the -e program
    bool version = false;
    bool help = false;
    const char* program = nullptr;
    std::vector<const char*> arguments;
};

// Parses the command line; false (after a message) when it is unusable.
bool parse_options(int argc, char** argv, Options* opt) {
    int i = 1;
    for (; i < argc; ++i) {
        const char* a = argv[i];
        if (a[0] != '-' || a[1] == '\0') break;  // "-" is a program name: standard input
        if (std::strcmp(a, "--") == 0) {
            ++i;
            break;
        }
        if (std::strcmp(a, "--help") == 0) {
            opt->help = true;
            continue;
        }
        if (std::strcmp(a, "--version") == 0) {
            opt->version = true;
            continue;
        }
        char letter = a[1];
        const char* attached = a + 2;  // value written into the same word: -tR
        switch (letter) {
        case 't':
        case 'e': {
            const char* value = *attached ? attached : (i + 1 < argc ? argv[++i] : nullptr);
            if (!value) {
                std::fprintf(stderr, "tamrin: option -%c needs a value\n%s", letter, kUsage);
                return false;
            }
            if (letter == 't') {
                opt->trace = value;
            } else {
                opt->have_text = true;
                opt->text = value;
            }
            continue;
        }
        case 'c': opt->compile_only = true; break;
        case 'p': opt->prompt = true; break;
        case 'o': opt->save_object = true; break;
        case 'v': opt->version = true; break;
        case 'h': opt->help = true; break;
        default:
            std::fprintf(stderr, "tamrin: unknown option %s\n%s", a, kUsage);
            return false;
        }
        if (*attached) {
            std::fprintf(stderr, "tamrin: unknown option %s\n%s", a, kUsage);
            return false;
        }
    }
    if (!opt->have_text && i < argc) opt->program = argv[i++];
    for (; i < argc; ++i) opt->arguments.push_back(argv[i]);
    bool bad_trace = opt->trace.size() > 2 || opt->trace.find(' ') != std::string::npos;
    if (bad_trace) {
        std::fprintf(stderr, "tamrin: -t takes a trace setting of one or two characters\n");
        return false;
    }
    return true;
}

std::string join_arguments(const std::vector<const char*>& words) {
    std::string joined;
    for (size_t k = 0; k < words.size(); ++k) {
        if (k) joined += ' ';
        joined += words[k];
    }
    return joined;
}

// Exit status of a finished run.
int exit_status(LONG rc, SHORT return_code) {
    if (rc < 0) return int(-rc) & 0xFF;
    if (rc > 0) {
        std::fprintf(stderr, "tamrin: the run could not start (code %ld)\n", long(rc));
        return 1;
    }
    return return_code & 0xFF;
}

// The PARSE VERSION text, asked of the library by a one-line program.
int show_version() {
    char text[] = "parse version v; return v";
    RXSTRING instore[2] = {{std::strlen(text), text}, {0, nullptr}};
    RXSTRING result = {0, nullptr};
    SHORT return_code = 0;
    char name[] = "version";
    LONG rc = RexxStart(0, nullptr, name, instore, nullptr, RXCOMMAND, nullptr, &return_code,
                        &result);
    if (rc == 0 && result.strptr) std::printf("%.*s\n", int(result.strlength), result.strptr);
    if (result.strptr) RexxFreeMemory(result.strptr);
    if (instore[1].strptr) RexxFreeMemory(instore[1].strptr);
    return exit_status(rc, 0);
}

bool read_whole_stream(FILE* f, std::string* text) {
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text->append(buf, n);
    return !std::ferror(f);
}

bool read_whole_file(const char* path, std::string* text) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    bool ok = read_whole_stream(f, text);
    std::fclose(f);
    return ok;
}

constexpr const char* kProgramSuffixes[] = {"", ".rex", ".REX"};

// The file a program name refers to, found as the library finds it: as
// written, then with ".rex" and ".REX" appended.
std::string program_file(const char* name) {
    for (const char* suffix : kProgramSuffixes) {
        std::string path = std::string(name) + suffix;
        if (access(path.c_str(), F_OK) == 0) return path;
    }
    return name;
}

// Says on standard error why the program file cannot be read, naming the
// names tried, before the library reports the run's REXX error.
void report_unreadable_program(const char* name) {
    std::string path = program_file(name);
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        close(fd);
        return;
    }
    int reason = errno;
    std::fprintf(stderr, "tamrin: cannot open %s: %s\n", path.c_str(), std::strerror(reason));
    if (reason == ENOENT)
        std::fprintf(stderr, "tamrin: tried %s, %s.rex and %s.REX\n", name, name, name);
}

// -o: compiles the program (in storage, so the library hands back its object
// image) and writes the image behind the source text in the program's file.
int save_object_code(const char* name, const std::vector<RXSTRING>& args) {
    std::string path = program_file(name);
    std::string source;
    if (!read_whole_file(path.c_str(), &source)) {
        std::fprintf(stderr, "tamrin: cannot read %s\n", path.c_str());
        return 1;
    }
    std::vector<RXSTRING> list;
    char compile_only[] = "/O";
    list.push_back({2, compile_only});
    list.insert(list.end(), args.begin(), args.end());
    RXSTRING instore[2] = {{source.size(), source.data()}, {0, nullptr}};
    RXSTRING result = {0, nullptr};
    SHORT return_code = 0;
    std::string program = path;
    LONG rc = RexxStart(LONG(list.size()), list.data(), program.data(), instore, nullptr, RXCOMMAND,
                        nullptr, &return_code, &result);
    if (result.strptr) RexxFreeMemory(result.strptr);
    int status = exit_status(rc, 0);
    if (rc == 0) {
        int fd = open(path.c_str(), O_RDWR);
        if (fd < 0 || !instore[1].strptr || RexxAppendObjectToFile(fd, &instore[1]) == 0) {
            std::fprintf(stderr, "tamrin: cannot save the object code in %s\n", path.c_str());
            status = 1;
        }
        if (fd >= 0) close(fd);
    }
    if (instore[1].strptr) RexxFreeMemory(instore[1].strptr);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    TamrinTerminalConsole();
    Options opt;
    if (!parse_options(argc, argv, &opt)) return kUsageStatus;
    if (opt.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (opt.version) return show_version();
    // "-", or no program name while standard input is not a terminal: the
    // program is the text of standard input.
    bool from_input = !opt.have_text && (opt.program ? std::strcmp(opt.program, kStandardInputName) == 0
                                                      : !isatty(STDIN_FILENO));
    if (from_input) {
        if (!read_whole_stream(stdin, &opt.text)) {
            std::fprintf(stderr, "tamrin: cannot read the program from standard input: %s\n",
                         std::strerror(errno));
            return 1;
        }
        opt.have_text = true;
    }
    if (opt.have_text && opt.text.empty()) opt.text = " ";  // an empty program, not a file name
    if (!opt.program && !opt.have_text) {
        std::fputs(kUsage, stderr);
        return kUsageStatus;
    }

    // Run switches go in front, each as an argument of its own, which the
    // library takes off before the program sees its argument.
    std::string trace_switch = "/TR" + opt.trace;
    std::string joined = join_arguments(opt.arguments);
    std::vector<RXSTRING> args;
    if (!opt.trace.empty()) args.push_back({trace_switch.size(), trace_switch.data()});
    std::vector<RXSTRING> program_args;
    if (!opt.arguments.empty()) program_args.push_back({joined.size(), joined.data()});

    if (opt.save_object) {
        if (opt.have_text) {
            std::fprintf(stderr, "tamrin: -o needs a program file\n");
            return kUsageStatus;
        }
        return save_object_code(opt.program, program_args);
    }

    char compile_only[] = "/T";
    char no_prompt[] = "/NARGS";
    if (opt.compile_only)
        args.push_back({2, compile_only});
    else if (!opt.prompt && program_args.empty())
        args.push_back({6, no_prompt});  // the prompt comes only for a program with no argument
    args.insert(args.end(), program_args.begin(), program_args.end());

    char environment[] = "COMMAND";
    std::string program = from_input ? kStandardInputName : opt.have_text ? "-e" : opt.program;
    if (!opt.have_text) report_unreadable_program(opt.program);
    catch_halt_signals();
    RXSTRING instore[2] = {{opt.text.size(), opt.text.data()}, {0, nullptr}};
    RXSTRING result = {0, nullptr};
    SHORT return_code = 0;
    LONG rc = RexxStart(LONG(args.size()), args.empty() ? nullptr : args.data(), program.data(),
                        opt.have_text ? instore : nullptr, environment, RXCOMMAND, nullptr,
                        &return_code, &result);
    halt_signalled = 0;  // the run is over: what is left is the exit
    if (result.strptr) RexxFreeMemory(result.strptr);
    if (instore[1].strptr) RexxFreeMemory(instore[1].strptr);
    return exit_status(rc, return_code);
}
