// From a key pressed through XTEST to the grabbed hotkey's callback, beside
// the same key read by a plain Xlib client from its focused window, in the
// same run on a private Xvfb. The ratio of the two is the cost of the
// program's hotkey path (its thread, the ledger of its own keys, the hand-off
// to the callback) over the least any X client pays to hear a key.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "common/thread.h"
#include "platform/global_shortcuts.h"
#include "platform/linux/x11/own_input.h"
#include "platform/linux/x11/testing/x_test_client.h"
#include "platform/linux/x11/x11_global_shortcuts.h"
#include "platform/linux/x11/x11_headers.h"

namespace {

using namespace murmex;
using Clock = std::chrono::steady_clock;

// One signal per key press, waited for by the pressing thread.
class Heard {
 public:
  void signal() {
    std::lock_guard lock(mutex_);
    ++count_;
    changed_.notify_all();
  }
  // Waits for the press after `seen` presses; false after a second.
  bool wait_past(std::uint64_t seen) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(1), [&] { return count_ > seen; });
  }
  std::uint64_t count() {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t count_ = 0;
};

test_support::XvfbServer* server() {
  static std::unique_ptr<test_support::XvfbServer> slot;
  std::string why;
  bool skip = false;
  return test_support::suite_x_server(slot, why, skip);
}

// Presses and releases F9 through XTEST once per iteration, timing from the
// press to `heard` hearing it.
void press_and_time(benchmark::State& state, test_support::XTestClient& user, Heard& heard) {
  Display* d = user.display().get();
  const unsigned code = user.keycode(XK_F9);
  for (auto _ : state) {
    const std::uint64_t seen = heard.count();
    const auto start = Clock::now();
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XFlush(d);
    if (!heard.wait_past(seen)) {
      state.SkipWithError("the key press was not heard within a second");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    XSync(d, False);
  }
}

void BM_GrabbedHotkeyCallback(benchmark::State& state) {
  auto* x = server();
  if (!x) return state.SkipWithError("no X server");
  Heard heard;
  auto shortcuts = platform::x11::X11GlobalShortcuts::start(
      x->display(),
      [](std::function<void()> job) {
        job();
        return Status{};
      },
      std::make_shared<platform::x11::OwnInputLedger>());
  if (!shortcuts) return state.SkipWithError(shortcuts.error().c_str());
  auto registered = (*shortcuts)->register_hotkey(*platform::parse_shell_hotkey("F9"),
                                                  [&](const platform::ShellHotkey&, platform::ShortcutState s) {
                                                    if (s == platform::ShortcutState::Pressed) heard.signal();
                                                  });
  if (!registered) return state.SkipWithError(registered.error().c_str());
  auto user = test_support::XTestClient::open(x->display());
  if (!user) return state.SkipWithError(user.error().c_str());
  press_and_time(state, **user, heard);
}

// The peer: an Xlib client with the input focus, reading its key presses on
// a thread of its own as the hotkey service does.
void BM_PlainXlibClientKeyPress(benchmark::State& state) {
  auto* x = server();
  if (!x) return state.SkipWithError("no X server");
  Heard heard;
  auto reader = test_support::XTestClient::open(x->display());
  auto user = test_support::XTestClient::open(x->display());
  if (!reader || !user) return state.SkipWithError("no X connection");
  auto& display = (*reader)->display();
  (*reader)->focused_window();
  std::atomic<bool> stop{false};
  auto thread = spawn_named("bench-xlib-peer", [&] {
    Display* d = display.get();
    while (!stop.load()) {
      while (XPending(d) > 0) {
        XEvent event;
        XNextEvent(d, &event);
        if (event.type == KeyPress) heard.signal();
      }
      display.wait(std::nullopt);
    }
  });
  press_and_time(state, **user, heard);
  stop.store(true);
  display.wake();
  (void)thread->join();
}

BENCHMARK(BM_GrabbedHotkeyCallback)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_PlainXlibClientKeyPress)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
