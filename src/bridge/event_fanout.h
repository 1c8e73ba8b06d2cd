// Event delivery to the windows a transport serves: each open window (a page
// listening for events) subscribes under its label, and every event goes to
// all subscribers or to those of one label. Both transports deliver the bus
// through it.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/channel.h"
#include "platform/events.h"

namespace murmex::bridge {

struct DeliveredEvent {
  std::string name;
  std::string payload_json;
  bool operator==(const DeliveredEvent&) const = default;
};

class EventFanout final : public platform::EventSink {
 public:
  // The events for the window `label`, from now on, until close_all() or the
  // receiver is dropped.
  Receiver<DeliveredEvent> subscribe(std::string label);

  // An event for a label that no window bears reaches nobody and is no error.
  Status emit(platform::EventName event, const platform::EventTarget& target, std::string payload_json) override;

  // Ends every subscription: the receivers see the channel disconnected.
  void close_all();
  // The subscriptions held now. For tests: a page that went away receives
  // nothing whether or not its subscription is kept, so only this shows that
  // none is left behind to grow with every page load.
  std::size_t subscribers() const;

 private:
  struct Subscriber {
    std::string label;
    Sender<DeliveredEvent> sender;
  };
  mutable std::mutex mutex_;
  std::vector<Subscriber> subscribers_;
};

}  // namespace murmex::bridge
