#include "delivery/testing/field_app.h"

#include <algorithm>

#include <fmt/format.h>

#include "common/unicode.h"
#include "delivery/field_state.h"
#include "delivery/synthetic_input.h"

namespace murmex::delivery::testing {

Status RecordingKeys::record(std::string event) {
  std::lock_guard lock(mutex_);
  if (fail_countdown_ > 0 && --fail_countdown_ == 0) return Error{fail_message_};
  log_.push_back(std::move(event));
  return {};
}

Status RecordingKeys::type_text(std::string_view utf8) { return record("type:" + std::string(utf8)); }

Status RecordingKeys::press(std::uint16_t virtual_key) {
  auto done = record(fmt::format("down:{:#04x}", virtual_key));
  if (done.ok() && virtual_key == platform::keys::kControl) control_ = true;
  if (done.ok()) input_->inject({virtual_key, 0, true, false, true});
  return done;
}

Status RecordingKeys::release(std::uint16_t virtual_key) {
  auto done = record(fmt::format("up:{:#04x}", virtual_key));
  if (done.ok() && virtual_key == platform::keys::kControl) control_ = false;
  if (done.ok()) input_->inject({virtual_key, 0, false, false, true});
  return done;
}

Status RecordingKeys::click(std::uint16_t virtual_key) {
  auto done = record(fmt::format("click:{:#04x}", virtual_key));
  if (!done.ok()) return done;
  if (virtual_key == platform::keys::kDelete) uia_->press_delete();
  if (virtual_key == 'V' && control_) (void)record("paste:" + clipboard_->peek().value_or(""));
  input_->inject({virtual_key, 0, true, false, true});
  input_->inject({virtual_key, 0, false, false, true});
  return done;
}

void RecordingKeys::fail_call(int n, std::string message) {
  std::lock_guard lock(mutex_);
  fail_countdown_ = n;
  fail_message_ = std::move(message);
}

std::vector<std::string> RecordingKeys::log() const {
  std::lock_guard lock(mutex_);
  return log_;
}

void RecordingKeys::clear_log() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

void UsageLog::record_usage(Clock::WallTime, std::uint64_t, std::vector<std::int64_t> phrase_ids) {
  std::lock_guard lock(mutex_);
  ids_.insert(ids_.end(), phrase_ids.begin(), phrase_ids.end());
}

std::vector<std::int64_t> UsageLog::phrase_ids() const {
  std::lock_guard lock(mutex_);
  return ids_;
}

std::vector<std::string> FieldApp::pastes() const {
  std::vector<std::string> texts;
  for (const auto& event : keys->log())
    if (event.starts_with("paste:")) texts.push_back(event.substr(6));
  return texts;
}

FieldApp::FieldApp(bool with_keys) {
  desktop->set_data_root(scratch.path());
  auto platform = platform::sim::make_platform(desktop);
  platform.window_focus = windows;
  platform.input_hooks = input;
  platform.raw_input = input;
  platform.ui_automation = uia;
  platform.clipboard = clipboard;
  platform.key_synthesis = keys;
  app = std::make_unique<AppHandle>(std::move(platform), clock, std::make_shared<StoreRegistry>(clock));
  state = std::make_shared<DeliveryState>(*app);
  if (with_keys) initialize_input_synthesis(*app, *state);
  state->fields.overlay_hint = [this](std::string_view key, std::uint32_t ms) { hints.emplace_back(key, ms); };
  windows->open_window(1);
  windows->set_foreground(1);
  windows->set_focused_control(1, 11);
}

void FieldApp::start_session(std::string_view text, std::size_t anchor, std::size_t caret) {
  std::u32string chars;
  for (std::size_t pos = 0; pos < text.size();) chars.push_back(unicode::next_code_point(text, pos));
  state->field_session.store(text::FieldSession{std::move(chars), anchor, caret, 1, 11, text::monotonic_ms(*clock)});
}

}  // namespace murmex::delivery::testing
