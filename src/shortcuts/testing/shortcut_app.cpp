#include "shortcuts/testing/shortcut_app.h"

#include <algorithm>
#include <chrono>

#include <gtest/gtest.h>

#include "settings/settings_service.h"

namespace murmex::shortcuts::test_support {
namespace {

class RecordingAction final : public ShortcutAction {
 public:
  explicit RecordingAction(std::shared_ptr<RecordingDictation> log) : log_(std::move(log)) {}
  void start(const AppHandle&, std::string_view id, std::string_view hotkey) override {
    log_->record({"start", std::string(id), std::string(hotkey), true, false});
  }
  void stop(const AppHandle&, std::string_view id, std::string_view hotkey) override {
    log_->record({"stop", std::string(id), std::string(hotkey), false, false});
  }

 private:
  std::shared_ptr<RecordingDictation> log_;
};

}  // namespace

bool RecordingDictation::coordinator_send_input(std::string_view binding_id, std::string_view hotkey, bool is_pressed,
                                                bool push_to_talk) {
  if (!coordinator.load()) return false;
  record({"coordinator", std::string(binding_id), std::string(hotkey), is_pressed, push_to_talk});
  return true;
}

void RecordingDictation::record(DictationCall call) {
  std::unique_lock lock(mutex_);
  ++waiting_;
  changed_.notify_all();
  changed_.wait(lock, [&] { return !held_; });
  --waiting_;
  calls_.push_back(std::move(call));
  changed_.notify_all();
}

std::vector<DictationCall> RecordingDictation::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

bool RecordingDictation::wait_for_calls(std::size_t n) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return calls_.size() >= n; });
}

bool RecordingDictation::wait_for_held_call() const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return held_ && waiting_ > 0; });
}

void RecordingDictation::hold_calls(bool hold) {
  std::lock_guard lock(mutex_);
  held_ = hold;
  changed_.notify_all();
}

ActionTable recording_actions(const std::shared_ptr<RecordingDictation>& dictation) {
  std::map<std::string, std::shared_ptr<ShortcutAction>, std::less<>> rows;
  for (const auto& id : action_binding_ids()) rows.emplace(id, std::make_shared<RecordingAction>(dictation));
  return ActionTable(std::move(rows));
}

ShortcutApp::ShortcutApp(std::string_view scratch_prefix) : scratch(scratch_prefix) {
  desktop->set_data_root(scratch.path() / "data");
  auto platform = platform::sim::make_platform(desktop);
  platform.events = events;
  platform.input_hooks = input;
  platform.global_shortcuts = input;
  platform.windows = windows;
  platform.autostart = autostart;
  app = std::make_unique<AppHandle>(platform, clock, stores);
  module = ShortcutModule::create(*app, dictation, recording_actions(dictation));
}

ShortcutApp::~ShortcutApp() {
  dictation->hold_calls(false);
  module.reset();
}

void ShortcutApp::settings(const std::function<void(settings::AppSettings&)>& change) const {
  ASSERT_TRUE(settings::update_settings(*app, change));
}

settings::AppSettings ShortcutApp::stored() const { return settings::get_settings(*app); }

std::vector<std::string> ShortcutApp::registered_shortcuts() const {
  std::vector<std::string> out;
  for (const auto& h : input->registered_hotkeys()) out.push_back(platform::render_shell_hotkey(h));
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace murmex::shortcuts::test_support
