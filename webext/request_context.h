// The state of one request while its program runs, and the thread-local slot
// through which every handler, exit and server function finds it.
//
// A request lives on the server thread that calls HttpExtensionProc; the
// slot is set for exactly as long as that call runs, so a server function
// called on any other thread, or after the request ended, finds no request.
#pragma once

#include <chrono>
#include <string>

#include "rexxsaa.h"
#include "webext/isapi.h"
#include "webext/run_gate.h"

namespace halix {

struct RequestContext {
    EXTENSION_CONTROL_BLOCK* ecb = nullptr;
    char environment[5] = "Http";
    RXSYSEXIT exits[4] = {};
    std::string program_path;
    std::string arguments;       // the text split into the program's arguments
    std::string body;            // the whole body, read once
    bool body_loaded = false;
    size_t body_served = 0;      // bytes of body handed to HTTPReadClient so far
    bool has_deadline = false;
    std::chrono::steady_clock::time_point deadline;
    bool client_gone = false;    // a write failed: the run is ended at its next halt test
    std::string output;          // written by the program, not yet sent (see write_client)
    unsigned halt_tests = 0;     // halt tests of the run so far
    std::string failed_exit;     // the exit whose registration failed, for its event
    RunGate::Seat seat;          // the run's place in the engine's admission gate
};

// The block the slot points at: the request and its control block.
struct RequestSlot {
    RequestContext* context;
    EXTENSION_CONTROL_BLOCK* ecb;
};

// The calling thread's request, or null outside HttpExtensionProc.
RequestSlot* current_request();

// Reads a server variable at the size the server reports. False with
// *error set (a Windows error number) when the server refuses it.
bool read_server_variable(EXTENSION_CONTROL_BLOCK* ecb, const char* name, std::string* value, DWORD* error);

// Loads the request's body once: the bytes in the control block, then the
// rest through ReadClient, up to the total the server announced.
const std::string& request_body(RequestContext* context);

// Writes bytes for the client: small writes are gathered and sent together
// once they fill a buffer, large ones after what was gathered before them.
// False, and the client marked gone, when a send fails (or failed before).
bool write_client(RequestContext* context, const void* data, size_t length);
// Sends what write_client gathered; anything that talks to the server about
// the response (status, headers, redirects, the end of the request) sends it
// first, so the server sees the program's output in the order it was made.
bool flush_client(RequestContext* context);

// Registers the server functions with the engine; 0 or the failing result.
ULONG register_server_functions();

}  // namespace halix
