#include "platform/testing/test_event_names.h"

namespace murmex::platform {

EventName TestEventNames::make(std::string_view name) { return EventName(name); }

}  // namespace murmex::platform
