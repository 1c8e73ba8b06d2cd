#include "platform/sim/recording_event_sink.h"

#include <algorithm>

namespace murmex::platform::sim {

Status RecordingEventSink::emit(EventName event, const EventTarget& target, std::string payload_json) {
  std::optional<std::string> failure;
  {
    std::lock_guard lock(mutex_);
    events_.push_back(RecordedEvent{std::string(event), target, std::move(payload_json)});
    failure = failure_;
  }
  changed_.notify_all();
  if (failure) return Error{*failure};
  return {};
}

void RecordingEventSink::fail_with(std::string message) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(message);
}

void RecordingEventSink::stop_failing() {
  std::lock_guard lock(mutex_);
  failure_.reset();
}

std::vector<RecordedEvent> RecordingEventSink::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<RecordedEvent> RecordingEventSink::named(std::string_view name) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedEvent> found;
  std::copy_if(events_.begin(), events_.end(), std::back_inserter(found),
               [&](const RecordedEvent& e) { return e.name == name; });
  return found;
}

std::size_t RecordingEventSink::count(std::string_view name) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(events_.begin(), events_.end(), [&](const RecordedEvent& e) { return e.name == name; }));
}

bool RecordingEventSink::wait_for(std::string_view name, std::size_t count, std::chrono::nanoseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] {
    return static_cast<std::size_t>(std::count_if(events_.begin(), events_.end(),
                                                  [&](const RecordedEvent& e) { return e.name == name; })) >= count;
  });
}

void RecordingEventSink::clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

}  // namespace murmex::platform::sim
