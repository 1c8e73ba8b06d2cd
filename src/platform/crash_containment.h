// Calls into a foreign library (the speech library) run through here, so that
// a crash inside one is turned into a failure of that call instead of ending
// or corrupting the program. What counts as a containable crash is the
// operating system's business: on POSIX systems it is a C++ exception
// unwinding out of the library's C interface; the Windows back end adds the
// faults structured exception handling reports (access violations and the
// like). A crash that ends the process is beyond any of them.
#pragma once

#include <type_traits>

#include "common/result.h"

namespace murmex::platform {

// Runs `call(context)`; fails with the crash's text when it crashed. Never throws.
Status run_contained(void (*call)(void* context), void* context) noexcept;

// The same for any callable.
template <typename Fn>
Status run_contained(Fn&& fn) noexcept {
  return run_contained([](void* context) { (*static_cast<std::remove_reference_t<Fn>*>(context))(); },
                       static_cast<void*>(&fn));
}

}  // namespace murmex::platform
