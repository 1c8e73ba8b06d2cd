// Start at login for tests: remembers the entry, or fails on demand.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "platform/desktop_shell.h"

namespace murmex::platform::sim {

class SimAutostart final : public Autostart {
 public:
  Result<bool> is_enabled() const override;
  Status enable() override;
  Status disable() override;
  // Enable and disable calls so far, failed ones included.
  int changes() const;
  // Every later change fails with `message` and changes nothing.
  void fail(std::string message);

 private:
  Status change(bool enabled);

  mutable std::mutex mutex_;
  bool enabled_ = false;
  int changes_ = 0;
  std::optional<std::string> failure_;
};

}  // namespace murmex::platform::sim
