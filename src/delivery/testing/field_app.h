// An application handle for field navigation and typed-expansion tests: the
// simulated desktop with a scratch data folder, its own settings store,
// windows, a clipboard, the simulated keyboard and mouse (hooks and raw
// input), the accessibility tree, a key synthesizer that records what the
// program types, and a clock that moves by exactly as much as the code under
// test sleeps.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app_context/app_handle.h"
#include "common/testing/test_files.h"
#include "platform/key_synthesis.h"
#include "delivery/delivery_hooks.h"
#include "delivery/delivery_state.h"
#include "platform/sim/sim_clipboard.h"
#include "platform/sim/sim_input.h"
#include "platform/sim/sim_platform.h"
#include "platform/sim/sim_ui_automation.h"
#include "platform/sim/sim_window_focus.h"

namespace murmex::delivery::testing {

// Sleeping moves the time on at once, so paced keystrokes and polling loops
// run through without a second thread driving the clock.
class SteppingClock final : public ManualClock {
 public:
  void sleep_for(Duration duration) override { advance(duration); }
};

// Records every key event as "down:0x10", "up:0x10", "click:0x25" or
// "type:text", and Ctrl+V as "paste:" with the clipboard's text; a Delete
// click also deletes in the accessibility tree's control, and every key is
// echoed back as injected raw input.
class RecordingKeys final : public platform::KeySynthesizer {
 public:
  RecordingKeys(std::shared_ptr<platform::sim::SimInput> input, std::shared_ptr<platform::sim::SimUiAutomation> uia,
                std::shared_ptr<platform::sim::SimClipboard> clipboard)
      : input_(std::move(input)), uia_(std::move(uia)), clipboard_(std::move(clipboard)) {}
  Status type_text(std::string_view utf8) override;
  Status press(std::uint16_t virtual_key) override;
  Status release(std::uint16_t virtual_key) override;
  Status click(std::uint16_t virtual_key) override;
  // Runs `keys`: the recorder plays no user whose modifiers it would let go.
  Status with_modifiers_cleared(const std::function<Status()>& keys) override { return keys(); }

  // The n-th call from now (1: the next one) fails with `message`.
  void fail_call(int n, std::string message);
  std::vector<std::string> log() const;
  void clear_log();

 private:
  Status record(std::string event);
  std::shared_ptr<platform::sim::SimInput> input_;
  std::shared_ptr<platform::sim::SimUiAutomation> uia_;
  std::shared_ptr<platform::sim::SimClipboard> clipboard_;
  bool control_ = false;
  mutable std::mutex mutex_;
  std::vector<std::string> log_;
  int fail_countdown_ = 0;
  std::string fail_message_;
};

// Keeps the phrase uses it is told of.
class UsageLog final : public UsageRecorder {
 public:
  void record_usage(Clock::WallTime, std::uint64_t words, std::vector<std::int64_t> phrase_ids) override;
  std::vector<std::int64_t> phrase_ids() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::int64_t> ids_;
};

struct FieldApp {
  // `with_keys`: the key-synthesis facility is set up, as the main window does.
  explicit FieldApp(bool with_keys = true);
  // The texts the program pasted with Ctrl+V, in order.
  std::vector<std::string> pastes() const;
  // The field session of a text just inserted into the window in front, with
  // the selection (anchor, caret).
  void start_session(std::string_view text, std::size_t anchor, std::size_t caret);

  test_support::ScratchDir scratch{"murmex-delivery"};
  std::shared_ptr<platform::sim::SimDesktop> desktop = std::make_shared<platform::sim::SimDesktop>();
  std::shared_ptr<platform::sim::SimWindowFocus> windows = std::make_shared<platform::sim::SimWindowFocus>();
  std::shared_ptr<platform::sim::SimClipboard> clipboard = std::make_shared<platform::sim::SimClipboard>();
  std::shared_ptr<UsageLog> usage = std::make_shared<UsageLog>();
  std::shared_ptr<platform::sim::SimInput> input = std::make_shared<platform::sim::SimInput>();
  std::shared_ptr<platform::sim::SimUiAutomation> uia = std::make_shared<platform::sim::SimUiAutomation>();
  std::shared_ptr<SteppingClock> clock = std::make_shared<SteppingClock>();
  std::shared_ptr<RecordingKeys> keys = std::make_shared<RecordingKeys>(input, uia, clipboard);
  std::unique_ptr<AppHandle> app;
  std::shared_ptr<DeliveryState> state;
  std::vector<std::pair<std::string, std::uint32_t>> hints;  // overlay hints shown
};

}  // namespace murmex::delivery::testing
