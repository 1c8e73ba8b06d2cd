// A bridge over the simulated desktop for tests: a manual clock, an own task
// runtime, an event fan-out as the windows' event sink, and an in-process
// transport, over any command table (the bridge's test commands by default).
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "app_context/app_handle.h"
#include "bridge/bridge.h"
#include "bridge/event_fanout.h"
#include "bridge/in_process.h"
#include "common/clock.h"
#include "common/runtime.h"
#include "platform/sim/sim_platform.h"

namespace murmex::bridge {
// How gtest shows a reply in a failure.
void PrintTo(const ReplyBody& reply, std::ostream* out);
}  // namespace murmex::bridge

namespace murmex::bridge::test_support {

struct BridgeFixture {
  explicit BridgeFixture(const CommandTable& table, CommandAccessTable access = {},
                         std::shared_ptr<const PluginCommandTable> plugins = nullptr);
  BridgeFixture();

  // A reply handle whose answers are counted and kept, for exactly-once checks.
  struct Counted {
    std::shared_ptr<std::atomic<int>> count = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<ReplySender<ReplyBody>> sender;
    ReplyReceiver<ReplyBody> receiver;
    ReplyHandle handle(std::string command);
  };

  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<EventFanout> windows = std::make_shared<EventFanout>();
  std::shared_ptr<AppHandle> app;
  std::unique_ptr<Runtime> runtime = std::make_unique<Runtime>(RuntimeOptions{2, 8});
  std::unique_ptr<Bridge> bridge;
  std::unique_ptr<InProcessTransport> pages;
};

}  // namespace murmex::bridge::test_support
