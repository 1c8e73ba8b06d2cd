// Events to the web pages: a name and a JSON payload, sent to every window or
// to the window with one label. The desktop shell provides the real sink.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/result.h"

namespace murmex::platform {

// Which windows receive an event.
struct EventTarget {
  std::optional<std::string> window_label;  // none: every window

  static EventTarget all_windows() { return {}; }
  static EventTarget window(std::string label) { return {std::move(label)}; }
  bool operator==(const EventTarget&) const = default;
};

class EventSink {
 public:
  virtual ~EventSink() = default;
  // `payload_json` is the payload already written as JSON text, so callers
  // decide exactly how numbers and keys are printed. Fails when the event
  // could not be handed to the windows.
  virtual Status emit(std::string_view event, const EventTarget& target, std::string payload_json) = 0;

  Status emit_all(std::string_view event, std::string payload_json) {
    return emit(event, EventTarget::all_windows(), std::move(payload_json));
  }
  Status emit_to(std::string_view window_label, std::string_view event, std::string payload_json) {
    return emit(event, EventTarget::window(std::string(window_label)), std::move(payload_json));
  }
};

}  // namespace murmex::platform
