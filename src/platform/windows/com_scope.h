// COM as the shell's back ends use it: the apartment a thread joins for the
// length of a call, and a reference that releases what it holds.
#pragma once

#include <string_view>
#include <utility>

#include "common/result.h"
#include "platform/windows/wide.h"
#include "platform/windows/win32_api.h"

#include <objbase.h>

namespace murmex::platform::windows {

// Joins the calling thread to a COM apartment of `model` for its lifetime.
// A thread already in an apartment of the other model keeps it: the objects
// these back ends create work in either, so that is no failure.
class ComScope {
 public:
  explicit ComScope(DWORD model) : result_(CoInitializeEx(nullptr, model)) {}
  ~ComScope() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  bool usable() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }
  HRESULT result() const { return result_; }

 private:
  HRESULT result_;
};

// "{what}: {the system's text for `result`}".
inline Error com_error(std::string_view what, HRESULT result) {
  return make_error("{}: {}", what, system_error_text(static_cast<unsigned long>(result)));
}

template <typename T>
class ComRef {
 public:
  ComRef() = default;
  ~ComRef() { reset(); }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ComRef(ComRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ComRef& operator=(ComRef&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // For the out parameter of a call that hands over a reference.
  T** put() {
    reset();
    return &object_;
  }
  void** put_void() { return reinterpret_cast<void**>(put()); }
  void reset() {
    if (object_) std::exchange(object_, nullptr)->Release();
  }

 private:
  T* object_ = nullptr;
};

}  // namespace murmex::platform::windows
