// An application handle over the simulated desktop for shortcut tests (a
// manual clock, the simulated keyboard and global shortcuts, windows, an event
// recorder, start at login, a settings store in a scratch folder) and a
// recording double of the dictation flow and its actions.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app_context/app_handle.h"
#include "common/clock.h"
#include "common/testing/test_files.h"
#include "platform/sim/recording_event_sink.h"
#include "platform/sim/sim_input.h"
#include "platform/sim/sim_platform.h"
#include "platform/sim/sim_autostart.h"
#include "platform/sim/sim_windows.h"
#include "settings/app_settings.h"
#include "shortcuts/handler.h"
#include "shortcuts/shortcut_module.h"

namespace murmex::shortcuts::test_support {

// One call that reached the dictation side: "coordinator" (a dictation
// binding's press or release) or "start" / "stop" of an action row.
struct DictationCall {
  std::string what;
  std::string binding_id;
  std::string hotkey;
  bool pressed = false;
  bool push_to_talk = false;
  bool operator==(const DictationCall&) const = default;
};

// Lets a failed comparison show the calls instead of their bytes.
inline void PrintTo(const DictationCall& call, std::ostream* out) {
  *out << '{' << call.what << ' ' << call.binding_id << ' ' << call.hotkey << (call.pressed ? " pressed" : " released")
       << (call.push_to_talk ? " push-to-talk" : "") << '}';
}

class RecordingDictation final : public DictationPort {
 public:
  bool coordinator_send_input(std::string_view binding_id, std::string_view hotkey, bool is_pressed,
                              bool push_to_talk) override;
  bool recording_in_progress() const override { return recording.load(); }

  void record(DictationCall call);
  std::vector<DictationCall> calls() const;
  // Waits (for input delivered on other threads) until `n` calls were made.
  bool wait_for_calls(std::size_t n) const;
  // While set, every call waits on the calling thread until it is cleared.
  void hold_calls(bool hold);
  // Waits until a call is being held.
  bool wait_for_held_call() const;

  std::atomic<bool> coordinator{true};
  std::atomic<bool> recording{false};

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<DictationCall> calls_;
  bool held_ = false;
  std::size_t waiting_ = 0;
};

// A table whose every row records its start and stop in `dictation`.
ActionTable recording_actions(const std::shared_ptr<RecordingDictation>& dictation);

struct ShortcutApp {
  explicit ShortcutApp(std::string_view scratch_prefix = "murmex-shortcuts");
  ~ShortcutApp();

  // Edits the stored settings.
  void settings(const std::function<void(settings::AppSettings&)>& change) const;
  settings::AppSettings stored() const;
  // The global shortcuts held now, as the service renders them, sorted.
  std::vector<std::string> registered_shortcuts() const;

  murmex::test_support::ScratchDir scratch;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<platform::sim::SimInput> input = std::make_shared<platform::sim::SimInput>();
  std::shared_ptr<platform::sim::RecordingEventSink> events = std::make_shared<platform::sim::RecordingEventSink>();
  std::shared_ptr<platform::sim::SimWindowHost> windows = std::make_shared<platform::sim::SimWindowHost>();
  std::shared_ptr<platform::sim::SimDesktop> desktop = std::make_shared<platform::sim::SimDesktop>();
  std::shared_ptr<platform::sim::SimAutostart> autostart = std::make_shared<platform::sim::SimAutostart>();
  std::shared_ptr<StoreRegistry> stores = std::make_shared<StoreRegistry>(clock);
  std::unique_ptr<AppHandle> app;
  std::shared_ptr<RecordingDictation> dictation = std::make_shared<RecordingDictation>();
  std::shared_ptr<ShortcutModule> module;
};

}  // namespace murmex::shortcuts::test_support
