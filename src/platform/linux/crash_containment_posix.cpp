// POSIX crash containment: a C++ exception that unwinds out of the library is
// stopped here. Hardware faults are not turned into errors: jumping out of a
// signal handler would skip the library's own clean-up and leave its state
// (and its locks) undefined, which is worse than the crash.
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
