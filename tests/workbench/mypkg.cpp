// A self-registering package for the start-up registration tests: its
// registration procedure registers one function by module name, which the
// engine loads again when a program calls it.
#include <cstring>

#include "include/rexxsaa.h"

#define MYPKG_EXPORT extern "C" __attribute__((visibility("default")))

MYPKG_EXPORT ULONG APIENTRY MyPkgHello(PUCHAR, ULONG, PRXSTRING, PSZ, PRXSTRING result) {
    static const char kText[] = "hello from mypkg";
    std::memcpy(result->strptr, kText, sizeof kText - 1);
    result->strlength = sizeof kText - 1;
    return 0;
}

MYPKG_EXPORT ULONG mypkgRexxRegister(void*) {
    return RexxRegisterFunctionDll(const_cast<PSZ>("MyPkgHello"), const_cast<PSZ>("mypkg"),
                                   const_cast<PSZ>("MyPkgHello"));
}
