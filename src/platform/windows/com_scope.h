// COM as the shell's back ends use it: the apartment a thread joins for the
// length of a call (the reference holder is com_ref.h's).
#pragma once

#include <string_view>
#include <utility>

#include "common/result.h"
#include "platform/windows/com_ref.h"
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

}  // namespace murmex::platform::windows
