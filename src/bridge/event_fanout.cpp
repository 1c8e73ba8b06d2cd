#include "bridge/event_fanout.h"

#include <algorithm>

namespace murmex::bridge {

Receiver<DeliveredEvent> EventFanout::subscribe(std::string label) {
  auto [sender, receiver] = channel<DeliveredEvent>();
  std::lock_guard lock(mutex_);
  subscribers_.push_back(Subscriber{std::move(label), std::move(sender)});
  return std::move(receiver);
}

Status EventFanout::emit(platform::EventName event, const platform::EventTarget& target, std::string payload_json) {
  std::lock_guard lock(mutex_);
  // Subscribers whose page went away are dropped on the way.
  std::erase_if(subscribers_, [&](const Subscriber& subscriber) {
    if (target.window_label && *target.window_label != subscriber.label) return !subscriber.sender.connected();
    return !subscriber.sender.send(DeliveredEvent{std::string(event), payload_json});
  });
  return {};
}

void EventFanout::close_all() {
  std::vector<Subscriber> closing;
  {
    std::lock_guard lock(mutex_);
    closing.swap(subscribers_);
  }
}

std::size_t EventFanout::subscribers() const {
  std::lock_guard lock(mutex_);
  return subscribers_.size();
}

}  // namespace murmex::bridge
