// Start at login for tests: remembers the entry, or fails on demand.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "platform/start_at_login.h"

namespace murmex::platform::sim {

class SimStartAtLogin final : public StartAtLogin {
 public:
  Status set_enabled(bool enabled) override;
  bool enabled() const;
  int changes() const;
  // Every later change fails with `message` and changes nothing.
  void fail(std::string message);

 private:
  mutable std::mutex mutex_;
  bool enabled_ = false;
  int changes_ = 0;
  std::optional<std::string> failure_;
};

}  // namespace murmex::platform::sim
