// Thread names for the operating system (debuggers, profilers, ps): the named
// thread helper of common/ keeps the full name for logs and hands the cut
// name to the hook that the platform installs here.
#pragma once

namespace murmex::platform {

// Installs the operating system's thread naming into the named-thread helper.
// Idempotent; building the platform bundle does it.
void install_thread_naming();

}  // namespace murmex::platform
