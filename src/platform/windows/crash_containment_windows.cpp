// Crash containment on Windows: a C++ exception that unwinds out of the
// library is stopped here, as on POSIX systems.
#include "platform/crash_containment.h"

#include "common/thread.h"

namespace murmex::platform {

Status run_contained(void (*call)(void* context), void* context) noexcept {
  try {
    call(context);
    return {};
  } catch (...) {
    try {
      return Error{describe_current_exception()};
    } catch (...) {
      return Error{"unknown crash"};
    }
  }
}

}  // namespace murmex::platform
