// A process launcher for tests: records what would have been started and can
// refuse on demand. Starts nothing.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/process_launcher.h"

namespace murmex::platform::sim {

struct Launch {
  enum class Kind { Program, Uri };
  Kind kind = Kind::Program;
  std::filesystem::path program;  // Program
  std::vector<std::string> args;  // Program
  std::string uri;                // Uri
};

class SimProcessLauncher final : public ProcessLauncher {
 public:
  // A relative program path is refused as the real launcher refuses it.
  Status spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& args) override;
  Status open_uri(std::string_view uri) override;

  // While set, every launch fails with this text and is not recorded.
  void fail_with(std::string message);
  std::vector<Launch> launches() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Launch> launches_;
  std::optional<std::string> failure_;
};

}  // namespace murmex::platform::sim
