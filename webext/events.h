// Failures the extension reports to the event log ("Application", source
// "Orvane", type error, category 0). Insertion strings never carry a
// password or request data other than the program path.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace halix {

constexpr uint32_t kEventRunFailed = 0xC0000006;          // program path; the run's result
constexpr uint32_t kEventFunctionRegister = 0xC0000009;   // function name; result code
constexpr uint32_t kEventSubcomRegister = 0xC000000A;     // "Http"
constexpr uint32_t kEventExitRegister = 0xC000000B;       // exit name
constexpr uint32_t kEventNoContext = 0xC000000E;          // none
constexpr uint32_t kEventPackageRegister = 0xC000000F;    // "Halix"
constexpr uint32_t kEventPathRefused = 0xC0000010;        // program path; document root

void report_event(uint32_t event_id, const std::vector<std::string>& strings = {});

}  // namespace halix
