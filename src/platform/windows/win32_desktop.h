// The rest of the desktop shell on Win32 over the main thread and the
// program's windows: the event loop the program runs (its log lines go to
// the pages as "log://log"), the page relay (events one page sends to the
// others, delivered as the program's own events are) and the system's
// message boxes.
#pragma once

#include <memory>
#include <type_traits>

#include "platform/desktop_shell.h"
#include "platform/message_dialog.h"
#include "platform/page_relay.h"
#include "platform/windows/win32_windows.h"
#include "platform/windows/windows_main_thread.h"

namespace murmex::platform::windows {

// windows.h makes "MessageBox" a macro for the system's function, which
// renames the program's record (message_dialog.h) wherever the system's
// header came first: the record is named here by the interface's own
// parameter instead.
template <typename>
struct FirstParameter;
template <typename R, typename C, typename A>
struct FirstParameter<R (C::*)(A)> {
  using type = std::remove_cvref_t<A>;
};
using MessageBoxRecord = FirstParameter<decltype(&MessageDialog::confirm)>::type;

}  // namespace murmex::platform::windows

namespace murmex::platform::windows {

class Win32EventLoop final : public EventLoop {
 public:
  Win32EventLoop(std::shared_ptr<MainThread> main, std::shared_ptr<Win32Windows> windows)
      : main_(std::move(main)), windows_(std::move(windows)) {}
  Status post(std::function<void()> job) override { return main_->post(std::move(job)); }
  int run() override { return main_->run(); }
  void request_exit(int code) override { main_->request_exit(code); }
  // As the event "log://log" with {level, message} to every window.
  Status send_log_line(std::string_view message, int level) override;

 private:
  std::shared_ptr<MainThread> main_;
  std::shared_ptr<Win32Windows> windows_;
};

class Win32PageRelay final : public PageRelay {
 public:
  explicit Win32PageRelay(std::shared_ptr<Win32Windows> windows) : windows_(std::move(windows)) {}
  // Queued for the main thread, not waited for; fails once the loop has ended.
  Status relay(std::string_view event, const EventTarget& target, std::string payload_json) override;

 private:
  std::shared_ptr<Win32Windows> windows_;
};

// MessageBoxW, shown on the main thread (its own modal loop keeps the
// program's windows served meanwhile) above every window, the overlays
// included. The system's box has its own buttons only: "OK" and "Cancel"
// for a confirmation, "OK" for a message; a page's own button texts are
// not shown.
class Win32MessageBoxes final : public MessageDialog {
 public:
  explicit Win32MessageBoxes(std::shared_ptr<MainThread> main) : main_(std::move(main)) {}
  Result<bool> confirm(const MessageBoxRecord& box) override;
  Status show(const MessageBoxRecord& box) override;

 private:
  std::shared_ptr<MainThread> main_;
};

}  // namespace murmex::platform::windows
