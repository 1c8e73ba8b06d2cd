// The model-hub path of a model download: the progress reporter that turns
// the hub client's callbacks into throttled "model-download-progress" events.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "app_context/app_handle.h"
#include "models/hub_client.h"

namespace murmex::models {

// Copies share one state: the announced total, the bytes reported so far and
// the time of the last event. An event goes out at most every 100 ms, and
// also when the count reaches the total; events are sent after the lock is
// released, so two from different ranges may arrive out of order.
class HubProgressReporter final : public HubProgress {
 public:
  HubProgressReporter(const AppHandle& app, std::string model_id);

  void begin(std::uint64_t total, std::string_view file_name) override;
  void advance(std::uint64_t bytes) override;
  void finish() override;

 private:
  struct State {
    std::mutex mutex;
    std::uint64_t total = 0;
    std::uint64_t downloaded = 0;
    Clock::TimePoint last_event{};
  };
  void report(std::uint64_t downloaded, std::uint64_t total) const;

  AppHandle app_;
  std::string model_id_;
  std::shared_ptr<State> state_;
};

}  // namespace murmex::models
