// Writing the extension's events (see events.h).
#include "webext/events.h"

#if __has_include("platform/event_log.h")
#include "platform/event_log.h"
#define HALIX_HAVE_EVENT_LOG 1
#endif

namespace halix {

void report_event(uint32_t event_id, const std::vector<std::string>& strings) {
#ifdef HALIX_HAVE_EVENT_LOG
    platform::event_log_write("Application", "Orvane", platform::kEventError, 0, event_id, strings);
#else
    (void)event_id;
    (void)strings;
#endif
}

}  // namespace halix
