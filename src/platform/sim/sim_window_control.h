// Window control for tests: keeps each window's state, for the windows the
// simulated window host has, lets a test hold the pointer down over a window
// so that a drag can start, and keeps which windows' developer tools are open.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/message_dialog.h"
#include "platform/page_relay.h"
#include "platform/window_control.h"

namespace murmex::platform::sim {

class SimWindowControl final : public WindowControl {
 public:
  explicit SimWindowControl(std::shared_ptr<const WindowHost> windows) : windows_(std::move(windows)) {}

  Result<WindowState> window_state(std::string_view label) const override;
  Status minimize(std::string_view label) override;
  Status set_maximized(std::string_view label, bool maximized) override;
  Status set_always_on_top(std::string_view label, bool on_top) override;
  Status set_resizable(std::string_view label, bool resizable) override;
  Status set_min_size(std::string_view label, std::optional<LogicalSize> size) override;
  Status start_dragging(std::string_view label) override;
  Status toggle_devtools(std::string_view label) override;

  // The user presses (true) or releases (false) the pointer button over `label`.
  void press_pointer(std::string label, bool down);
  // Windows that started a drag, in order.
  std::vector<std::string> drags() const;
  // As in a build without developer tools (true: with them, the default).
  void set_developer_tools(bool built_in);
  // The windows whose developer tools are open.
  std::vector<std::string> devtools_open() const;

 private:
  // The state of an existing window, made on first use; null when none.
  WindowState* find(std::string_view label);
  Status change(std::string_view label, const std::function<void(WindowState&)>& apply);

  std::shared_ptr<const WindowHost> windows_;
  mutable std::mutex mutex_;
  std::map<std::string, WindowState, std::less<>> states_;
  std::string pressed_;  // the window the pointer is held down over; empty: none
  std::vector<std::string> drags_;
  bool developer_tools_ = true;
  std::set<std::string, std::less<>> devtools_open_;
};

// Message boxes for tests: answers in the order given (dismissed when none is
// left), and remembers every box.
class SimMessageDialog final : public MessageDialog {
 public:
  Result<bool> confirm(const MessageBox& box) override;
  Status show(const MessageBox& box) override;
  void answer(bool yes);
  std::vector<MessageBox> shown() const;

 private:
  mutable std::mutex mutex_;
  std::vector<bool> answers_;
  std::vector<MessageBox> shown_;
};

// Page-to-page events and channel messages for tests: remembers each one.
class SimPageRelay final : public PageRelay {
 public:
  struct Relayed {
    std::string event;
    EventTarget target;
    std::string payload;
    bool operator==(const Relayed&) const = default;
  };
  Status relay(std::string_view event, const EventTarget& target, std::string payload_json) override;
  std::vector<Relayed> relayed() const;
  // The frames that reached channel `channel` of the page in window `window`
  // (numbered messages and the end marker, as sent), in order.
  std::vector<std::string> channel_messages(std::string_view window, std::uint64_t channel) const;

 private:
  mutable std::mutex mutex_;
  std::vector<Relayed> relayed_;
};

}  // namespace murmex::platform::sim
