#include "shell/event_listeners.h"

namespace murmex::shell {

Status ListeningEventSink::emit(platform::EventName event, const platform::EventTarget& target,
                                std::string payload_json) {
  std::vector<Listener> hearing;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [name, listener] : listeners_) {
      if (name == event) hearing.push_back(listener);
    }
  }
  // The pages first: a listener may emit in turn.
  auto status = hearing.empty() ? pages_->emit(event, target, std::move(payload_json))
                                : pages_->emit(event, target, payload_json);
  for (const auto& listener : hearing) listener(payload_json);
  return status;
}

void ListeningEventSink::listen(platform::EventName event, Listener listener) {
  std::lock_guard lock(mutex_);
  listeners_.emplace_back(event, std::move(listener));
}

}  // namespace murmex::shell
