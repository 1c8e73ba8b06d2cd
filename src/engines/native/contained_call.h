// Calls into the imported speech library that run model code go through
// here: a crash the platform's containment stops (platform/crash_containment.h)
// becomes a `Crashed` error instead of travelling on through the program.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "engines/native/transcribe_error.h"
#include "platform/crash_containment.h"

namespace murmex::engines::native {

namespace detail {
// The Crashed error of a contained crash described by `what`.
TranscribeCppError crashed_error(std::string_view context, std::string_view what);
// Logs a contained crash that no caller can be told about (a drop, a reset).
void log_contained_crash(const TranscribeCppError& error);
}  // namespace detail

template <typename Fn>
auto contained_call(std::string_view context, Fn&& fn) -> NativeResult<std::invoke_result_t<Fn>> {
  std::optional<std::invoke_result_t<Fn>> value;
  if (auto ran = platform::run_contained([&] { value.emplace(fn()); }); !ran)
    return detail::crashed_error(context, ran.error());
  return std::move(*value);
}

// For calls with no result (frees and resets): a contained crash is logged.
template <typename Fn>
void contained_void_call(std::string_view context, Fn&& fn) {
  if (auto ran = platform::run_contained([&] { fn(); }); !ran)
    detail::log_contained_crash(detail::crashed_error(context, ran.error()));
}

}  // namespace murmex::engines::native
