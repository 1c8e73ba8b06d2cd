// A hidden message-only window on a thread of its own that pumps its
// messages: what the clipboard and the hotkeys need to own things in the
// system's eyes. The system sends such a window messages from other
// programs (a clipboard owner is told when it loses the clipboard), and a
// window whose thread does not pump would hang the sender.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "common/result.h"
#include "common/thread.h"
#include "platform/windows/win32_api.h"

namespace murmex::platform::windows {

class MessageWindow {
 public:
  // Handles one message on the window's thread; returns whether it did.
  using Handler = std::function<bool(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result)>;

  // Starts the thread `thread_name` and creates the window there.
  static Result<std::unique_ptr<MessageWindow>> start(std::string thread_name, Handler handler = {});
  ~MessageWindow();
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;

  HWND handle() const { return window_; }
  DWORD thread_id() const { return thread_id_; }
  // Runs `fn` on the window's thread and waits for it; fails when the
  // thread cannot be reached. `fn` must not throw.
  Status run(const std::function<void()>& fn);

 private:
  MessageWindow() = default;
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void loop(HANDLE ready);

  Handler handler_;
  HWND window_ = nullptr;
  DWORD thread_id_ = 0;
  std::string failure_;
  Thread thread_;
};

}  // namespace murmex::platform::windows
