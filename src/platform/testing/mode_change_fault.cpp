#include "platform/testing/mode_change_fault.h"

#include "platform/linux/posix_io.h"

namespace murmex::test_support {

ScopedModeChangeFault::ScopedModeChangeFault(int error) { platform::posix::fail_mode_changes_with(error); }
ScopedModeChangeFault::~ScopedModeChangeFault() { platform::posix::fail_mode_changes_with(0); }

}  // namespace murmex::test_support
