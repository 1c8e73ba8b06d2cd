// The program listening to its own events: a sink placed in front of the
// pages' sink that passes every event on and then calls the listeners of its
// name (the tray rebuilds its menu on "model-state-changed"). Listeners run
// on the emitting thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/events.h"

namespace murmex::shell {

class ListeningEventSink final : public platform::EventSink {
 public:
  using Listener = std::function<void(const std::string& payload_json)>;
  explicit ListeningEventSink(std::shared_ptr<platform::EventSink> pages) : pages_(std::move(pages)) {}

  Status emit(platform::EventName event, const platform::EventTarget& target, std::string payload_json) override;
  // Hears every later emission of `event`, whatever its target, for the whole run.
  void listen(platform::EventName event, Listener listener);

 private:
  std::shared_ptr<platform::EventSink> pages_;
  std::mutex mutex_;
  std::vector<std::pair<platform::EventName, Listener>> listeners_;
};

}  // namespace murmex::shell
