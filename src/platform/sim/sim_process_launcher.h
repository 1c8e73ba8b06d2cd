// A process launcher for tests: records what would have been started or
// opened and can refuse on demand. Starts nothing.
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
  // A name that is not a bare program name, or a text that is not a URI, is
  // refused as the real launcher refuses it.
  Status spawn_system_program(std::string_view name, const std::vector<std::string>& args) override;
  Status open_uri(std::string_view uri) override;

  // While set, every launch and open fails with this text and is not recorded.
  void fail_with(std::string message);
  std::vector<Launch> launches() const;
  std::vector<std::string> opened_uris() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Launch> launches_;
  std::vector<std::string> opened_;
  std::optional<std::string> failure_;
};

}  // namespace murmex::platform::sim
