// The program's command line: the parsed record, which runs are headless, and
// the parser with its help and error texts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace murmex::cli {

struct CliArgs {
  bool start_hidden = false;
  bool no_tray = false;
  bool toggle_transcription = false;
  bool toggle_post_process = false;
  bool cancel = false;
  bool debug = false;
  std::optional<std::filesystem::path> transcribe_file;
  std::optional<std::string> model;
  std::optional<std::uint64_t> device_index;
  bool list_devices = false;
  bool list_models = false;
  std::optional<std::uint64_t> repeat;
  bool json = false;
  // A link of the program's own scheme the system launched it with; accepted
  // only so that such a launch parses. The desktop shell reads it itself.
  std::optional<std::string> deep_link;

  bool operator==(const CliArgs&) const = default;
};

// A file to transcribe or a listing makes the run headless; nothing else does.
bool is_headless(const CliArgs& args);

// What parsing came to: the record, or the text to print and the exit code
// (help: standard output, 0; a parse error: standard error, 2).
struct ParsedCommandLine {
  std::optional<CliArgs> args;
  std::string out;
  std::string err;
  int exit_code = 0;
};

// `argv` holds every process argument, the program path first; that one only
// names the program in the usage line.
ParsedCommandLine parse_command_line(std::span<const std::string> argv);

// The help text, with `program` in the usage line.
std::string help_text(std::string_view program);

}  // namespace murmex::cli
