// What each log output lets through, and how a line reads. The console follows
// the log-directive variable (a list of target prefixes with levels); the log
// file and the pages follow the user's settings through process-wide
// switches, and keep the speech library's debug lines out unless content
// logging is on. Every output writes "[date][time][target][LEVEL] message".
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/log.h"
#include "common/result.h"

namespace murmex::log {

// The least verbose first; Off passes nothing.
enum class LevelFilter : std::uint8_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

constexpr bool passes(Level level, LevelFilter filter) {
  return static_cast<std::uint8_t>(level) <= static_cast<std::uint8_t>(filter);
}
// "off", "error", "warn", "info", "debug", "trace", in any letter case.
std::optional<LevelFilter> parse_level_filter(std::string_view text);

struct LogDirective {
  std::optional<std::string> target;  // none: every target
  LevelFilter level = LevelFilter::Info;
  bool operator==(const LogDirective&) const = default;
};

// The variable's value ("warn,murmex_app_lib=debug/regex") as a directive
// list sorted by target length, shortest first; else the first error as
// "error parsing logger filter: {}". Never empty on success.
Result<std::vector<LogDirective>> parse_log_directives(std::string_view value);

struct ConsoleDirectives {
  std::vector<LogDirective> directives;
  // Set when the value was refused: the warning to log once outputs exist.
  std::optional<std::string> warning;
};
// The console's list from the variable `name` holding `value` (none: unset).
// Unset, not valid UTF-8, empty or white space only: every target at info;
// a refused value: the same, with the warning.
ConsoleDirectives console_directives(std::string_view name, const std::optional<std::string>& value);

// The last directive whose target is absent or a byte prefix of `target`
// decides; no such directive: dropped.
bool console_log_filter(const std::vector<LogDirective>& directives, Level level, std::string_view target);

// Targets of the speech library's bridge: its own records and the lines the
// library logs through it. Their debug and trace records are user content.
inline constexpr std::array<std::string_view, 2> kSpeechLibraryTargets = {
    "transcribe_cpp", "murmex_app_lib::engines::transcribe_cpp"};

// The file: the record's level passes the file log level, and a speech
// library record at debug or trace passes only with content logging on.
bool file_log_filter(Level level, std::string_view target);
// The pages: nothing while page logging (log.h, the debug mode) is off; else as the file.
bool webview_log_filter(Level level, std::string_view target);

// "[2024-05-01][13:04:05][murmex_app_lib::tray][INFO] message", in UTC at `at`.
std::string format_line(const Record& record, std::chrono::system_clock::time_point at);

}  // namespace murmex::log
