// Events one page sends to the others ("open-section" from the recording
// overlay to the main window). Their names are the pages' own, unlike the
// program's events (events.h), so they travel on a channel of their own.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/events.h"

namespace murmex::platform {

class PageRelay {
 public:
  virtual ~PageRelay() = default;
  // `payload_json` is JSON text. Fails when the event could not be handed to
  // the windows.
  virtual Status relay(std::string_view event, const EventTarget& target, std::string payload_json) = 0;
};

}  // namespace murmex::platform
