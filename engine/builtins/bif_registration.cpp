// RXFUNCADD, RXFUNCDROP and RXFUNCQUERY over the registration exports. The
// arguments are counted texts; the exports take NUL-terminated ones, so each
// is copied first (a NUL inside a name cuts it there, as the export would).
#include "engine/builtins/bif_registration.h"

#include <string>

#include "include/rexxsaa.h"

namespace {

std::string text_of(const BifArg& arg) { return std::string(arg.text, arg.length); }

}  // namespace

void bif_rxfuncadd(BifCall& call) {
    std::string name = text_of(call.arg[1]);
    std::string module = text_of(call.arg[2]);
    std::string entry = text_of(call.arg[3]);
    APIRET rc = RexxRegisterFunctionDll(name.data(), module.data(), entry.data());
    bif_result_int(call, rc == 0 ? 0 : 1);
}

void bif_rxfuncdrop(BifCall& call) {
    std::string name = text_of(call.arg[1]);
    bif_result_int(call, RexxDeregisterFunction(name.data()) == 0 ? 0 : 1);
}

void bif_rxfuncquery(BifCall& call) {
    std::string name = text_of(call.arg[1]);
    bif_result_int(call, RexxQueryFunction(name.data()) == 0 ? 0 : 1);
}
