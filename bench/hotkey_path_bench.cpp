// From a key transition entering the system-wide hook to the dictation
// coordinator's input call, over the simulated keyboard: the hook's decision,
// the hand-off to the dispatcher, the hotkey match and the shortcut handler's
// routing. Each press and release of the dictation hotkey is timed on its own
// (the clock is read before the transition is given to the hook and inside
// the coordinator call); the median and the 99th percentile are reported.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/sim/sim_input.h"
#include "shortcuts/binding_commands.h"
#include "shortcuts/testing/shortcut_app.h"

namespace {

using namespace murmex;
namespace vk = platform::sim::vk;

// Stamps the moment each coordinator input arrives.
class StampingCoordinator final : public shortcuts::DictationPort {
 public:
  bool coordinator_send_input(std::string_view, std::string_view, bool, bool) override {
    const Clock::TimePoint now = system_clock()->now();
    std::lock_guard lock(mutex_);
    arrived_.push_back(now);
    changed_.notify_all();
    return true;
  }
  bool recording_in_progress() const override { return false; }

  // The arrival of input number `n` (counting from 1); waits for it.
  Clock::TimePoint arrival(std::size_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return arrived_.size() >= n; });
    return arrived_[n - 1];
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Clock::TimePoint> arrived_;
};

double percentile(std::vector<double> values, double at) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(at * static_cast<double>(values.size() - 1))];
}

void BM_HookToCoordinator(benchmark::State& state) {
  shortcuts::test_support::ShortcutApp app("murmex-hotkey-path-bench");
  app.settings([](auto& s) { s.keyboard_implementation = settings::KeyboardImplementation::BriskoKeys; });
  auto coordinator = std::make_shared<StampingCoordinator>();
  app.module.reset();
  app.module = shortcuts::ShortcutModule::create(*app.app, coordinator, {});
  shortcuts::initialize_shortcuts(*app.module);

  std::vector<double> latencies;
  std::size_t inputs = 0;
  bool down = false;
  app.input->press(vk::kLeftControl);
  for (auto _ : state) {
    down = !down;
    const Clock::TimePoint start = system_clock()->now();
    if (down) {
      app.input->press(vk::kSpace);
    } else {
      app.input->release(vk::kSpace);
    }
    const Clock::TimePoint arrived = coordinator->arrival(++inputs);
    const double seconds = std::chrono::duration<double>(arrived - start).count();
    state.SetIterationTime(seconds);
    latencies.push_back(seconds * 1e6);
  }
  if (down) {
    app.input->release(vk::kSpace);
    coordinator->arrival(++inputs);
  }
  app.input->release(vk::kLeftControl);
  state.counters["median us"] = percentile(latencies, 0.5);
  state.counters["p99 us"] = percentile(latencies, 0.99);
  app.module.reset();
}
BENCHMARK(BM_HookToCoordinator)->UseManualTime()->Iterations(4000);

}  // namespace

BENCHMARK_MAIN();
