// Named threads: the full name stays readable for logs through
// current_thread_name(); the OS sees it cut to 15 bytes, through the hook the
// platform layer installs (platform/thread_naming.h), since naming a thread is
// an operating-system call. An exception that escapes the thread function is
// logged and ends only that thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "common/result.h"

namespace murmex {

// The name given to spawn_named() or set_current_thread_name() on this thread;
// empty for a thread that never got one.
const std::string& current_thread_name();
// Names the calling thread (the full name for logs, the OS name cut to fit).
void set_current_thread_name(std::string name);
// The longest prefix of `name` that fits the OS limit of 15 bytes without
// splitting a UTF-8 character.
std::string os_thread_name(std::string_view name);

// Gives the calling thread its OS name (already cut by os_thread_name).
using OsThreadNameHook = void (*)(const char* os_name);
// Installs the hook every later set_current_thread_name() calls; null removes it.
void set_os_thread_name_hook(OsThreadNameHook hook);

// Text of the exception being handled; call only inside a catch block.
std::string describe_current_exception();

// A handle on a spawned thread. Dropping (or assigning over) a handle that was
// neither joined nor detached waits for its thread to end: a thread outlives
// its handle only when detach() says so. Dropped on its own thread, the
// handle cannot wait for itself and lets the thread run out.
class Thread {
 public:
  Thread() = default;
  Thread(Thread&&) noexcept = default;
  Thread& operator=(Thread&& other) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread();

  bool joinable() const { return thread_.joinable(); }
  // Waits for the thread to end; the error carries the text of an exception
  // that escaped its function.
  Status join();
  void detach();
  const std::string& name() const { return name_; }
  // True on the thread this handle stands for.
  bool is_current() const { return thread_.get_id() == std::this_thread::get_id(); }

 private:
  template <typename F> friend Result<Thread> spawn_named(std::string name, F fn);
  void end_on_drop();
  std::string name_;
  std::thread thread_;
  std::shared_ptr<std::optional<std::string>> failure_;  // set by the thread before it ends
};

namespace detail {
// Runs at the top of every spawned thread: names it and contains exceptions.
void run_thread_body(const std::string& name, std::optional<std::string>& failure, void (*call)(void*), void* fn);
Error thread_start_error(const std::string& name, const std::exception& e);
}  // namespace detail

// Starts `fn` on a new thread called `name` (empty: an unnamed thread). Fails
// only when the OS refuses to start a thread.
template <typename F>
Result<Thread> spawn_named(std::string name, F fn) {
  Thread handle;
  handle.name_ = name;
  handle.failure_ = std::make_shared<std::optional<std::string>>();
  try {
    handle.thread_ = std::thread([name = std::move(name), failure = handle.failure_, fn = std::move(fn)]() mutable {
      detail::run_thread_body(name, *failure, [](void* f) { (*static_cast<F*>(f))(); }, &fn);
    });
  } catch (const std::system_error& e) {
    return detail::thread_start_error(handle.name_, e);
  }
  return handle;
}

}  // namespace murmex
