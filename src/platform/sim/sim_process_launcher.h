// A process launcher for tests: records what would have been started and can
// refuse on demand. Starts nothing.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process_launcher.h"

namespace murmex::platform::sim {

struct Launch {
  std::string program;
  std::vector<std::string> args;
  bool operator==(const Launch&) const = default;
};

class SimProcessLauncher final : public ProcessLauncher {
 public:
  // A name that is not a bare program name is refused as the real launcher refuses it.
  Status spawn_system_program(std::string_view name, const std::vector<std::string>& args) override;

  // While set, every launch fails with this text and is not recorded.
  void fail_with(std::string message);
  std::vector<Launch> launches() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Launch> launches_;
  std::optional<std::string> failure_;
};

}  // namespace murmex::platform::sim
