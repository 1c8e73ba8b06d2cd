#include "platform/sim/sim_window_control.h"

#include <fmt/core.h>

namespace murmex::platform::sim {
namespace {

Error no_window(std::string_view label) { return make_error("no window is labelled {}", label); }

}  // namespace

WindowState* SimWindowControl::find(std::string_view label) {
  if (!windows_->has_window(label)) return nullptr;
  auto found = states_.find(label);
  if (found == states_.end()) found = states_.emplace(std::string(label), WindowState{}).first;
  return &found->second;
}

Result<WindowState> SimWindowControl::window_state(std::string_view label) const {
  std::lock_guard lock(mutex_);
  if (!windows_->has_window(label)) return no_window(label);
  auto found = states_.find(label);
  return found == states_.end() ? WindowState{} : found->second;
}

Status SimWindowControl::change(std::string_view label, const std::function<void(WindowState&)>& apply) {
  std::lock_guard lock(mutex_);
  auto* state = find(label);
  if (!state) return no_window(label);
  apply(*state);
  return {};
}

Status SimWindowControl::minimize(std::string_view label) {
  return change(label, [](WindowState& s) { s.minimized = true; });
}

Status SimWindowControl::set_maximized(std::string_view label, bool maximized) {
  return change(label, [maximized](WindowState& s) {
    s.maximized = maximized;
    s.minimized = false;
  });
}

Status SimWindowControl::set_always_on_top(std::string_view label, bool on_top) {
  return change(label, [on_top](WindowState& s) { s.always_on_top = on_top; });
}

Status SimWindowControl::set_resizable(std::string_view label, bool resizable) {
  return change(label, [resizable](WindowState& s) { s.resizable = resizable; });
}

Status SimWindowControl::set_min_size(std::string_view label, std::optional<LogicalSize> size) {
  return change(label, [size](WindowState& s) { s.min_size = size; });
}

Status SimWindowControl::start_dragging(std::string_view label) {
  std::lock_guard lock(mutex_);
  if (!find(label)) return no_window(label);
  if (pressed_ != label) return make_error("no pointer button is held down over window {}", label);
  drags_.emplace_back(label);
  return {};
}

void SimWindowControl::press_pointer(std::string label, bool down) {
  std::lock_guard lock(mutex_);
  pressed_ = down ? std::move(label) : std::string();
}

Status SimWindowControl::toggle_devtools(std::string_view label) {
  std::lock_guard lock(mutex_);
  if (!find(label)) return no_window(label);
  if (!developer_tools_) return Error{std::string(kNoDeveloperTools)};
  if (auto open = devtools_open_.find(label); open != devtools_open_.end())
    devtools_open_.erase(open);
  else
    devtools_open_.emplace(label);
  return {};
}

void SimWindowControl::set_developer_tools(bool built_in) {
  std::lock_guard lock(mutex_);
  developer_tools_ = built_in;
}

std::vector<std::string> SimWindowControl::devtools_open() const {
  std::lock_guard lock(mutex_);
  return {devtools_open_.begin(), devtools_open_.end()};
}

std::vector<std::string> SimWindowControl::drags() const {
  std::lock_guard lock(mutex_);
  return drags_;
}

Result<bool> SimMessageDialog::confirm(const MessageBox& box) {
  std::lock_guard lock(mutex_);
  shown_.push_back(box);
  if (answers_.empty()) return false;
  bool yes = answers_.front();
  answers_.erase(answers_.begin());
  return yes;
}

Status SimMessageDialog::show(const MessageBox& box) {
  std::lock_guard lock(mutex_);
  shown_.push_back(box);
  return {};
}

void SimMessageDialog::answer(bool yes) {
  std::lock_guard lock(mutex_);
  answers_.push_back(yes);
}

std::vector<MessageBox> SimMessageDialog::shown() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

Status SimPageRelay::relay(std::string_view event, const EventTarget& target, std::string payload_json) {
  std::lock_guard lock(mutex_);
  relayed_.push_back({std::string(event), target, std::move(payload_json)});
  return {};
}

std::vector<SimPageRelay::Relayed> SimPageRelay::relayed() const {
  std::lock_guard lock(mutex_);
  return relayed_;
}

std::vector<std::string> SimPageRelay::channel_messages(std::string_view window, std::uint64_t channel) const {
  const std::string event = channel_event(channel);
  const auto target = EventTarget::window(std::string(window));
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& relayed : relayed_)
    if (relayed.event == event && relayed.target == target) out.push_back(relayed.payload);
  return out;
}

}  // namespace murmex::platform::sim
