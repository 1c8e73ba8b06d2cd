// Starting the operating system's own programs and handing a URI to the
// program the user has registered for it. Arguments are passed as separate
// arguments; no text is ever joined into a command line by us, and no command
// interpreter is involved.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace murmex::platform {

// How much of each output of a program run is kept. The outputs only ever end
// up in a message, so the start of them says enough; a program that writes
// more is still read to its end (so it never blocks on a full pipe), the rest
// is dropped instead of held in memory.
inline constexpr std::size_t kMaxKeptProgramOutput = 64 * 1024;

// What a program run to its end (or to its time limit) left behind.
struct ProgramOutput {
  // The exit code; none when it did not exit normally (killed by a signal, or
  // stopped at the time limit).
  std::optional<int> exit_code;
  // Raw bytes, as the program wrote them; at most kMaxKeptProgramOutput each.
  std::string standard_output;
  std::string standard_error;
  bool timed_out = false;  // stopped because it ran past the time limit
};

class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;
  // Starts the program `name` (a bare file name such as "cmd") from the
  // system's own program folder (System32 on Windows), never from the current
  // folder or the program's own, and does not wait for it. A name with a
  // folder in it is refused. Success means only that the process started.
  virtual Status spawn_system_program(std::string_view name, const std::vector<std::string>& args) = 0;
  // Opens `uri` with its registered handler ("ms-settings:privacy-microphone"
  // opens the system's settings page) and does not wait: the shell's open
  // verb on Windows, xdg-open on Linux. Anything that is not an absolute URI
  // is refused, so the text can never pass for an option or a file name.
  virtual Status open_uri(std::string_view uri) = 0;
  // Starts the program at the absolute path `program` directly (never through
  // a command interpreter) with `args` as its separate arguments, and does not
  // wait for it. A relative path, or an argument that cannot be passed whole,
  // is refused. Success means only that the process started.
  virtual Status start_program(const std::filesystem::path& program, const std::vector<std::string>& args) = 0;
  // Runs the program at the absolute path `program` directly (never through a
  // command interpreter) with `args` as its separate arguments and an empty
  // standard input, collects both of its outputs while it runs (so a chatty
  // program never blocks on a full pipe), and waits for it to end.
  // `time_limit` covers the whole run, reading and waiting alike: a program
  // still running then is killed together with everything it started, and
  // reported as timed out. The run is over when the program itself exits,
  // whatever still holds its outputs open (a background child it left behind).
  // A relative path, or an argument that cannot be passed whole (one holding
  // a NUL), is refused before anything starts. Fails only when the program
  // was refused or could not be started.
  virtual Result<ProgramOutput> run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                                            std::chrono::milliseconds time_limit) = 0;
};

// Refuses an argument that a program cannot receive whole: the operating
// systems end an argument at its first NUL character.
Status check_program_arguments(const std::vector<std::string>& args);

// Whether `name` is a bare program name: not empty, no folder separators, not "." or "..".
bool is_bare_program_name(std::string_view name);
// Whether `uri` is an absolute URI: a scheme of two or more letters, digits,
// '+', '-' or '.' starting with a letter, a colon, and no control characters.
// (One-letter schemes are refused: "C:\..." is a Windows path.)
bool is_openable_uri(std::string_view uri);

}  // namespace murmex::platform
