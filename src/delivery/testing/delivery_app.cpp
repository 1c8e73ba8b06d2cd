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
  clock_moves_.watch(clock->changes());
  if (initialize_input) initialize_input_synthesis(*app);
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
  return DeliveryPorts{OverlayAndTray{[recorder] { recorder->note("hide overlay"); },
                                      [recorder] { return recorder->overlay_state.load(); },
                                      [recorder] { recorder->note("tray idle"); }},
                       recorder, std::move(phrases)};
}

void DeliveryApp::wire_shell() {
  auto recorder = shell;
  app->state().manage(std::make_shared<FieldNavigationHooks>(FieldNavigationHooks{
      [recorder](text::FieldJumpDirection direction) {
        using Kind = text::FieldJumpDirection::Kind;
        recorder->note(direction.kind == Kind::Next       ? "jump next"
                       : direction.kind == Kind::Previous ? "jump previous"
                                                          : "jump first " + std::to_string(direction.count));
      },
      [recorder] { recorder->note("clear fields"); }}));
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
  auto flags = app_state<text::TypedExpanderFlags>(*app);
  flags->running.store(on);
  flags->mouse_input.store(on);
}

}  // namespace murmex::delivery::testing
