// The desktop's main thread on Windows: the thread that makes it owns the
// program's windows, and its Win32 message loop runs every window call and
// the work other threads hand it (platform/main_thread_queue.h, whose rules
// it keeps). A hidden window of its own carries the queue's wake-ups and
// the session's end. Ctrl+C, Ctrl+Break, closing the console and the end of
// the user's session are an exit request with code 0, as SIGTERM is on
// Linux; one that comes while the program is still starting takes effect
// once the loop runs.
#pragma once

#include <functional>
#include <memory>

#include "common/result.h"
#include "platform/main_thread_queue.h"
#include "platform/windows/win32_api.h"

namespace murmex::platform::windows {

class MainThread : public std::enable_shared_from_this<MainThread> {
 public:
  // The calling thread becomes the main thread; an error when its window
  // cannot be made.
  static Result<std::shared_ptr<MainThread>> create();
  ~MainThread();
  MainThread(const MainThread&) = delete;
  MainThread& operator=(const MainThread&) = delete;

  bool is_current() const { return queue_.is_current(); }

  // Queues `job` for the main thread; fails once the exit was requested.
  Status post(std::function<void()> job) { return queue_.post(std::move(job)); }

  // Runs `job` on the main thread and waits for its result: at once on the
  // main thread, else through the queue. An error when the job was dropped
  // unrun (the loop ended).
  template <typename T>
  Result<T> call(std::function<T()> job) {
    return queue_.call<T>(std::move(job));
  }

  // The message loop until the exit request; the code asked for.
  int run();
  // Spins the message loop on the main thread until `done` holds or the exit
  // is requested: for a call that waits on the system's own callbacks, which
  // arrive as messages. False when the exit came first.
  bool pump_until(const std::function<bool()>& done);
  void request_exit(int code);
  bool exit_requested() const { return queue_.exit_requested(); }

  // The hidden window the loop's own messages go to.
  HWND window() const { return window_; }

  // The console's control handler (Ctrl+C, closing the console): an exit
  // request to the main thread of the process, if there is one.
  static BOOL WINAPI on_console_control(DWORD event);

 private:
  MainThread();
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void on_exit_signal();
  // Takes one message and dispatches it; false when the loop is to end.
  bool pump_one();

  MainThreadQueue queue_;
  HWND window_ = nullptr;
  HANDLE ended_ = nullptr;  // set once the loop has ended
  bool quit_ = false;       // main thread only
};

}  // namespace murmex::platform::windows
