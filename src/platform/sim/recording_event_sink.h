// An event sink for tests: keeps every event it is given, can refuse events
// on demand, and lets a test wait for events sent from other threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/events.h"

namespace murmex::platform::sim {

struct RecordedEvent {
  std::string name;
  EventTarget target;
  std::string payload_json;
};

class RecordingEventSink final : public EventSink {
 public:
  // Kept also while failing, so a test sees what was attempted.
  Status emit(EventName event, const EventTarget& target, std::string payload_json) override;

  // While set, every emit returns this error.
  void fail_with(std::string message);
  void stop_failing();

  std::vector<RecordedEvent> events() const;
  // Events of one name, in the order they were sent.
  std::vector<RecordedEvent> named(std::string_view name) const;
  std::size_t count(std::string_view name) const;
  // Waits until at least `count` events named `name` were sent; false when
  // that did not happen within `limit`.
  bool wait_for(std::string_view name, std::size_t count,
                std::chrono::nanoseconds limit = std::chrono::seconds(10)) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<RecordedEvent> events_;
  std::optional<std::string> failure_;
};

}  // namespace murmex::platform::sim
