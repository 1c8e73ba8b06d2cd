// The application handle: what every service is given to reach the platform,
// the clock, the task runtime, the open settings stores and the managed-state
// registry. The runtime is the program's only one: work that must not hold up
// its caller (a timer, a hotkey press, a dictation's side jobs) goes there.
#pragma once

#include <memory>
#include <mutex>

#include "common/clock.h"
#include "common/http_client.h"
#include "common/runtime.h"
#include "platform/platform.h"
#include "app_context/kv_store.h"
#include "app_context/managed_state.h"

namespace murmex {

class AppHandle {
 public:
  // What the handle itself runs on its runtime: the clock's due timers (the
  // stores' delayed writes among them), handed over one by one, and a second
  // while a slow one (a device close) runs.
  static constexpr RuntimeNeeds kRuntimeNeeds{.workers = 0, .blocking = 2};

  // Production: the real clock and the process-wide store registry.
  explicit AppHandle(platform::Platform platform);
  // Tests: an own clock and store registry. Without a runtime the handle
  // starts a small one of its own (production too), enough for what runs
  // before a program is assembled on it; the assembly sizes it for the
  // program's parts.
  AppHandle(platform::Platform platform, std::shared_ptr<Clock> clock,
            std::shared_ptr<StoreRegistry> stores, std::shared_ptr<Runtime> runtime = nullptr);

  // Every service is set (a stand-in where the system has none); see Platform.
  const platform::Platform& platform() const { return platform_; }
  Clock& clock() const { return *clock_; }
  const std::shared_ptr<Clock>& clock_ptr() const { return clock_; }
  Runtime& runtime() const { return *runtime_; }
  const std::shared_ptr<Runtime>& runtime_ptr() const { return runtime_; }
  StoreRegistry& stores() const { return *stores_; }
  // Shared by every copy of this handle.
  ManagedState& state() const { return *state_; }

  // What the services' network clients are given. The program leaves it
  // empty; a test sets it (on any copy, for all of them) to reach its
  // loopback server.
  http::NetworkOverrides network() const;
  void set_network(http::NetworkOverrides overrides) const;

 private:
  struct NetworkSlot {
    mutable std::mutex mutex;
    http::NetworkOverrides overrides;
  };

  platform::Platform platform_;
  std::shared_ptr<Clock> clock_;
  std::shared_ptr<StoreRegistry> stores_;
  std::shared_ptr<Runtime> runtime_;
  std::shared_ptr<ManagedState> state_ = std::make_shared<ManagedState>();
  std::shared_ptr<NetworkSlot> network_ = std::make_shared<NetworkSlot>();
};

// The time on the app's clock since `start`, which stages of a slow step are
// logged with; never negative.
Clock::Duration elapsed_since(const AppHandle& app, Clock::TimePoint start);

}  // namespace murmex
