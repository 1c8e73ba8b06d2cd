#include "common/thread.h"

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "common/log.h"

namespace murmex {
namespace {

constexpr std::size_t kOsNameLimit = 15;  // Linux allows 16 bytes with the terminator

std::atomic<OsThreadNameHook> os_name_hook{nullptr};

// A thread's name is kept outside its thread-local storage, which holds only a
// pointer to it: mingw-w64's runtime runs a thread-local object's destructor
// after it has freed the thread's thread-local block, so a std::string there
// would be read from freed memory when its thread ends, and what was read
// freed (tools/mingw/thread_local_destructor.cpp). A thread started here
// keeps its name on its own stack while it runs; another thread's name, once
// given, is kept for the rest of the process.
thread_local std::string* t_name = nullptr;

std::string& thread_name_slot() {
  if (t_name == nullptr) {
    struct Kept {
      std::mutex mutex;
      std::vector<std::unique_ptr<std::string>> names;
    };
    static Kept* const kept = new Kept;  // never destroyed: threads may name themselves while the process ends
    std::lock_guard lock(kept->mutex);
    t_name = kept->names.emplace_back(std::make_unique<std::string>()).get();
  }
  return *t_name;
}

}  // namespace

const std::string& current_thread_name() {
  static const std::string unnamed;
  return t_name != nullptr ? *t_name : unnamed;
}

std::string os_thread_name(std::string_view name) {
  std::size_t end = std::min(name.size(), name.find('\0'));
  if (end > kOsNameLimit) {
    end = kOsNameLimit;
    // Step back over continuation bytes so the cut lands on a character start.
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  }
  return std::string(name.substr(0, end));
}

void set_os_thread_name_hook(OsThreadNameHook hook) { os_name_hook.store(hook); }

void set_current_thread_name(std::string name) {
  if (auto hook = os_name_hook.load(); hook && !name.empty()) hook(os_thread_name(name).c_str());
  thread_name_slot() = std::move(name);
}

std::string describe_current_exception() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    end_on_drop();
    name_ = std::move(other.name_);
    thread_ = std::move(other.thread_);
    failure_ = std::move(other.failure_);
  }
  return *this;
}

Thread::~Thread() { end_on_drop(); }

void Thread::end_on_drop() {
  if (!thread_.joinable()) return;
  if (is_current())
    thread_.detach();
  else
    thread_.join();
}

Status Thread::join() {
  if (!thread_.joinable()) return make_error("thread '{}' is not joinable", name_);
  thread_.join();
  if (failure_ && *failure_) return Error{**failure_};
  return {};
}

void Thread::detach() {
  if (thread_.joinable()) thread_.detach();
}

namespace detail {

void run_thread_body(const std::string& name, std::optional<std::string>& failure, void (*call)(void*), void* fn) {
  std::string own_name;  // the thread's name for as long as it runs (t_name)
  t_name = &own_name;
  set_current_thread_name(name);
  try {
    call(fn);
  } catch (...) {
    failure = describe_current_exception();
    LOG_ERROR("murmex::thread", "thread '{}' panicked: {}", name.empty() ? "<unnamed>" : name, *failure);
  }
  t_name = nullptr;
}

Error thread_start_error(const std::string& name, const std::exception& e) {
  return make_error("failed to spawn thread '{}': {}", name, e.what());
}

}  // namespace detail
}  // namespace murmex
