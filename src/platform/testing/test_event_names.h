// Event names of the tests' own, for sinks and transports exercised with
// events the program never sends. Only test programs link this; program code
// names its events through PageEvents.
#pragma once

#include <string_view>

#include "platform/events.h"

namespace murmex::platform {

struct TestEventNames {
  // The name views `name`, which must outlive it.
  static EventName make(std::string_view name);
};

}  // namespace murmex::platform
