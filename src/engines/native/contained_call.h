// Calls into the imported speech library that run model code go through
// here: a failure that unwinds out of the library (an exception, or an
// assertion turned into one) is contained as a `Crashed` error instead of
// travelling on through the program. A crash that ends the process cannot be
// caught in-process by anything and is not handled here.
#pragma once

#include <string_view>
#include <type_traits>

#include "engines/native/transcribe_error.h"

namespace murmex::engines::native {

namespace detail {
// The Crashed error for the exception being handled; only inside a catch block.
TranscribeCppError crashed_error(std::string_view context);
// Logs a contained crash that no caller can be told about (a drop, a reset).
void log_contained_crash(const TranscribeCppError& error);
}  // namespace detail

template <typename Fn>
auto contained_call(std::string_view context, Fn&& fn) -> NativeResult<std::invoke_result_t<Fn>> {
  try {
    return fn();
  } catch (...) {
    return detail::crashed_error(context);
  }
}

// For calls with no result (frees and resets): a contained crash is logged.
template <typename Fn>
void contained_void_call(std::string_view context, Fn&& fn) {
  try {
    fn();
  } catch (...) {
    detail::log_contained_crash(detail::crashed_error(context));
  }
}

}  // namespace murmex::engines::native
