// The process launcher on Windows: programs started with CreateProcessW and a
// command line quoted so that the C runtime's parser gives each argument back
// whole, URIs opened with the shell's open verb.
#pragma once

#include <string>
#include <vector>

#include "platform/process_launcher.h"

namespace murmex::platform::windows {

// `argv` (program first) as one command line that CommandLineToArgvW and the
// C runtime split back into exactly `argv`: an argument with a space, a tab,
// a quote or nothing in it is quoted, and backslashes before a quote doubled.
std::wstring quoted_command_line(const std::vector<std::wstring>& argv);

class WindowsProcessLauncher final : public ProcessLauncher {
 public:
  // `name` (".exe" added when it has no extension) from the system folder.
  Status spawn_system_program(std::string_view name, const std::vector<std::string>& args) override;
  // ShellExecuteExW with the "open" verb.
  Status open_uri(std::string_view uri) override;
  Status start_program(const std::filesystem::path& program, const std::vector<std::string>& args) override;
  // The program in a job object of its own (so the time limit ends what it
  // started too), both outputs read from pipes while it runs.
  Result<ProgramOutput> run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                                    std::chrono::milliseconds time_limit) override;
};

}  // namespace murmex::platform::windows
