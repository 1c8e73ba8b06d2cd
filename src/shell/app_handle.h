// The application handle: what every service is given to reach the platform
// and, later, the shell's managed state.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace murmex {

class AppHandle {
 public:
  explicit AppHandle(platform::Platform platform) : platform_(std::move(platform)) {}
  const platform::Platform& platform() const { return platform_; }

 private:
  platform::Platform platform_;
};

}  // namespace murmex
