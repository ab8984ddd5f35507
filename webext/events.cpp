// Writing the extension's events (see events.h).
#include "webext/events.h"

#include "platform/event_log.h"

namespace halix {

void report_event(uint32_t event_id, const std::vector<std::string>& strings) {
    platform::event_log_write("Application", "Orvane", platform::kEventError, 0, event_id, strings);
}

}  // namespace halix
