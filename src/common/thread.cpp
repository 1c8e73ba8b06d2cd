#include "common/thread.h"

#include <atomic>
#include <exception>

#include "common/log.h"

namespace murmex {
namespace {

constexpr std::size_t kOsNameLimit = 15;  // Linux allows 16 bytes with the terminator

std::atomic<OsThreadNameHook> os_name_hook{nullptr};

std::string& thread_name_slot() {
  thread_local std::string name;
  return name;
}

}  // namespace

const std::string& current_thread_name() { return thread_name_slot(); }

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
  set_current_thread_name(name);
  try {
    call(fn);
  } catch (...) {
    failure = describe_current_exception();
    LOG_ERROR("murmex::thread", "thread '{}' panicked: {}", name.empty() ? "<unnamed>" : name, *failure);
  }
}

Error thread_start_error(const std::string& name, const std::exception& e) {
  return make_error("failed to spawn thread '{}': {}", name, e.what());
}

}  // namespace detail
}  // namespace murmex
