// Fuzz target: arbitrary bytes as the shared registration area file, then
// look-ups, registrations and drops on it.
//
// Input: byte 0 the mode (bit 0: close the area and open it again over the
// new file, as a process starting later would; otherwise the bytes land
// under the live mapping, as another process scribbling on the file would;
// bit 1: cut the file to the input's length), byte 1 the number of
// operations, then two bytes per operation, then the area bytes written at
// the start of the file. Checked beyond the sanitizers: a registration that
// succeeds is found by the next look-up with its texts, and a duplicate is
// reported only where a look-up finds the name.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/api/registration_area.h"
#include "include/rexxsaa.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr int kMaxOperations = 32;

const std::string long_name(300, 'N');
const std::string huge_name(70000, 'H');
const char* const kNames[] = {"FUZZ", "fuzz", "SayHello", "", "X", long_name.c_str(), huge_name.c_str(),
                              "@#Dropped#@"};
const char* const kModules[] = {nullptr, "", "MOD", "mod.DLL", "dir/lib", "dir.d/mod", "MOD.so", "m.x/y"};
const char* const kProcedures[] = {nullptr, "Proc", "", "entry_point_with_a_long_name"};

template <typename T, size_t N>
T pick(const T (&table)[N], unsigned k) {
    return table[k % N];
}

[[noreturn]] void fail(const char* what, const char* name, const char* module) {
    std::fprintf(stderr, "area_fuzz: %s (name '%.40s', module '%s')\n", what, name,
                 module ? module : "(none)");
    std::abort();
}

void put_file(const uint8_t* data, size_t size, bool cut) {
    static const std::string path = registration_area_path();
    int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
    if (fd < 0) fail("cannot open the area file", path.c_str(), nullptr);
    if (size && pwrite(fd, data, size, 0) != ssize_t(size)) fail("short write", path.c_str(), nullptr);
    if (cut && ftruncate(fd, off_t(size)) != 0) fail("cannot cut the area file", path.c_str(), nullptr);
    close(fd);
}

void operation(uint8_t op, uint8_t arg) {
    auto kind = RegistrationKind((arg >> 6) % kRegistrationKinds);
    const char* name = pick(kNames, arg & 7);
    const char* module = pick(kModules, (arg >> 3) & 7);
    const char* procedure = pick(kProcedures, op >> 4);
    uint8_t user[kUserAreaBytes] = {1, 2, 3, 4, 5, 6, 7, 8};
    AreaRecord found;
    switch (op & 7) {
    case 0:
        area_lookup(name, module, kind, &found);
        break;
    case 1:
    case 2: {
        AreaResult r = area_register(name, module, procedure, user, op & 8, kind, 1, 2);
        if (r == AREA_OK || r == AREA_DUPLICATE) {
            if (area_lookup(name, module, kind, &found) != AREA_OK)
                fail(r == AREA_OK ? "a new registration is not found" : "a duplicate is not found", name,
                     module);
            if (r == AREA_OK) {
                if (found.procedure != (procedure ? procedure : ""))
                    fail("the registration found is not the new one", name, module);
                if (module && *module && found.module != area_module_text(module))
                    fail("the module text found is not the one registered", name, module);
            }
        }
        break;
    }
    case 3:
        area_drop(name, module, kind);
        break;
    case 4:
        RexxRegisterFunctionDll(const_cast<char*>(name), const_cast<char*>(module ? module : "MOD"),
                                const_cast<char*>(procedure ? procedure : "Proc"));
        break;
    case 5: {
        unsigned short flag = 0;
        unsigned char area[8];
        RexxQuerySubcom(const_cast<char*>(name), const_cast<char*>(module), &flag, area);
        RexxQueryFunction(const_cast<char*>(name));
        break;
    }
    case 6:
        RexxDeregisterFunction(const_cast<char*>(name));
        break;
    default:
        RexxRegisterSubcomDll(const_cast<char*>(name), const_cast<char*>(module ? module : "MOD"),
                              const_cast<char*>(procedure ? procedure : "Proc"), nullptr, op & 8);
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_setup();
    open_registration_area();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return -1;
    uint8_t mode = data[0];
    int count = data[1] % (kMaxOperations + 1);
    size_t ops_end = 2 + 2 * size_t(count);
    if (ops_end > size) return -1;
    const uint8_t* area_bytes = data + ops_end;
    size_t area_size = size - ops_end;
    if (area_size > kAreaSize) return -1;

    if (mode & 1) close_registration_area();
    put_file(area_bytes, area_size, mode & 2);
    for (int k = 0; k < count; ++k) operation(data[2 + 2 * k], data[3 + 2 * k]);
    return 0;
}
