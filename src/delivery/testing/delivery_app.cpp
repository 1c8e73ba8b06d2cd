#include "delivery/testing/delivery_app.h"

#include <atomic>
#include <filesystem>

#include <gtest/gtest.h>

#include "common/thread.h"
#include "delivery/synthetic_input.h"
#include "phrases/testing/phrase_harness.h"
#include "settings/settings_service.h"

namespace murmex::delivery::testing {

DeliveryApp::DeliveryApp(bool initialize_input)
    : clock(std::make_shared<ManualClock>()),
      desktop(std::make_shared<platform::sim::SimDesktop>()),
      events(std::make_shared<platform::sim::RecordingEventSink>()),
      windows(std::make_shared<platform::sim::SimWindowFocus>()),
      clipboard(std::make_shared<platform::sim::SimClipboard>()),
      launcher(std::make_shared<platform::sim::SimProcessLauncher>()),
      keyboard(std::make_shared<platform::sim::SimKeyboard>(clock, clipboard)),
      field(std::make_shared<platform::sim::SimTextField>()) {
  desktop->set_data_root(scratch.path());
  windows->open_window(kEditorWindow);
  windows->set_foreground(kEditorWindow);
  windows->set_focused_control(kEditorWindow, kEditorControl);
  keyboard->set_window_focus(windows);
  keyboard->attach_field(kEditorControl, field);
  keyboard->set_hooks(input);
  auto platform = platform::sim::make_platform(desktop);
  platform.input_hooks = input;
  platform.raw_input = input;
  platform.events = events;
  platform.window_focus = windows;
  platform.clipboard = clipboard;
  platform.launcher = launcher;
  platform.key_synthesis = keyboard;
  app = std::make_unique<AppHandle>(std::move(platform), clock, std::make_shared<StoreRegistry>(clock));
  state = std::make_shared<DeliveryState>(*app);
  clock_moves_.watch(clock->changes());
  if (initialize_input) initialize_input_synthesis(*app, *state);
}

DeliveryApp::~DeliveryApp() {
  if (field_commands_) log::remove_output(field_commands_);
}

void DeliveryApp::run_on_clock(const std::function<void()>& work) {
  std::atomic<bool> done{false};
  auto worker = spawn_named("delivery-test-work", [&] {
    work();
    done.store(true);
    clock_moves_.changed();
  });
  // Time moves only while something sleeps on the clock; the limit of a
  // round only guards against work that hangs.
  while (clock_moves_.wait_until([&] { return done.load() || clock->sleepers() > 0; }) && !done.load())
    clock->advance(std::chrono::milliseconds(1));
  if (worker) (void)worker->join();
}

void ShellRecorder::record_usage(Clock::WallTime at, std::uint64_t word_count, std::vector<std::int64_t> phrase_ids) {
  std::lock_guard lock(mutex_);
  usage_.push_back(Usage{at, word_count, std::move(phrase_ids)});
}

std::vector<std::string> ShellRecorder::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<ShellRecorder::Usage> ShellRecorder::usage() const {
  std::lock_guard lock(mutex_);
  return usage_;
}

void ShellRecorder::note(std::string call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
}

DeliveryPorts DeliveryApp::ports() const {
  auto recorder = shell;
  PhraseSource phrases = [app = *app, library = phrase_library] {
    return library ? library->current() : phrases::testing::starter_phrase_set(app);
  };
  return DeliveryPorts{state,
                       OverlayAndTray{[recorder] { recorder->note("hide overlay"); },
                                      [recorder] { return recorder->overlay_state.load(); },
                                      [recorder] { recorder->note("tray idle"); }},
                       recorder, std::move(phrases)};
}

namespace {

// Turns field navigation's log of each command into the shell's notes.
class FieldCommandNotes final : public log::Output {
 public:
  explicit FieldCommandNotes(std::shared_ptr<ShellRecorder> shell) : shell_(std::move(shell)) {}
  bool enabled(log::Level, std::string_view) const override { return true; }
  void write(const log::Record& record) override {
    const std::string_view message = record.message;
    static constexpr std::string_view kCommand = "Field command ", kFirst = "FirstOfInsert(";
    if (message.starts_with("Clear remaining fields: ")) {
      shell_->note("clear fields");
    } else if (message.starts_with(kCommand)) {
      std::string_view direction = message.substr(kCommand.size());
      direction = direction.substr(0, direction.find(':'));
      if (direction == "Next") shell_->note("jump next");
      else if (direction == "Previous") shell_->note("jump previous");
      else if (direction.starts_with(kFirst))
        shell_->note("jump first " +
                     std::string(direction.substr(kFirst.size(), direction.size() - kFirst.size() - 1)));
    }
  }

 private:
  std::shared_ptr<ShellRecorder> shell_;
};

}  // namespace

void DeliveryApp::wire_shell() {
  if (field_commands_) return;
  field_commands_ = std::make_shared<FieldCommandNotes>(shell);
  log::add_output(field_commands_);
}

void DeliveryApp::use_phrases(std::vector<phrases::StarterPhrase> starter) {
  std::filesystem::create_directories(scratch.path() / "phrases");
  auto manager = phrases::PhraseManager::create(scratch.path() / "phrases", {{"next field"}, {"previous field"}},
                                                [starter] { return starter; });
  if (manager) phrase_library = std::move(manager).value();
}

void DeliveryApp::change_settings(const std::function<void(settings::AppSettings&)>& change) {
  ASSERT_TRUE(settings::update_settings(*app, change));
}

void DeliveryApp::track_field_sessions(bool on) {
  state->typed_expander.running.store(on);
  state->typed_expander.mouse_input.store(on);
}

}  // namespace murmex::delivery::testing
