// Logging facade: records with level, target, file and line go to pluggable
// outputs (console, log file, pages; tests capture records through
// common/testing/log_capture.h).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>

namespace murmex::log {

enum class Level { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

std::string_view level_name(Level level);  // "ERROR", "WARN", "INFO", "DEBUG", "TRACE"

struct Record {
  Level level;
  std::string target;
  std::string message;
  std::string file;
  int line;
};

class Output {
 public:
  virtual ~Output() = default;
  // Whether a record of this level and target would be written; cheap, called before formatting.
  virtual bool enabled(Level level, std::string_view target) const = 0;
  virtual void write(const Record& record) = 0;
};

void add_output(std::shared_ptr<Output> output);
void remove_output(const std::shared_ptr<Output>& output);
bool enabled(Level level, std::string_view target);
void emit(Level level, std::string_view target, const char* file, int line, std::string message);

// The level up to which records reach the log file and the pages: info from
// program start until start-up sets it from the settings; the log-level
// command changes it at once. One byte, read by every output's filter on any
// thread without a lock.
void set_file_log_level(Level level);
Level file_log_level();

// Whether user content may be written into log records (the log_content
// setting): off from program start until start-up sets it from the settings;
// changing the setting changes it at once. Read where no settings snapshot is
// at hand, such as lines the speech library logs on its own threads. One
// byte, read on any thread without a lock.
void set_content_logging(bool on);
bool content_logging();

// Whether records are forwarded to the pages at all (the debug_mode
// setting, or the command line's debug switch): off from program start until
// start-up sets it; changing the setting changes it at once. The pages'
// output passes records only while it is on. One byte, read on any thread
// without a lock.
void set_page_logging(bool on);
bool page_logging();

// User text in log records: "[redacted: {} chars]" with the count of characters.
std::string redacted(std::string_view text);
// The text itself when content logging is on, otherwise its redacted form.
std::string user_text(std::string_view text, bool log_content);

}  // namespace murmex::log

#define MURMEX_LOG(level, target, ...)                                                          \
  do {                                                                                          \
    if (::murmex::log::enabled(level, target))                                                  \
      ::murmex::log::emit(level, target, __FILE__, __LINE__, ::fmt::format(__VA_ARGS__));       \
  } while (0)
#define LOG_ERROR(target, ...) MURMEX_LOG(::murmex::log::Level::Error, target, __VA_ARGS__)
#define LOG_WARN(target, ...) MURMEX_LOG(::murmex::log::Level::Warn, target, __VA_ARGS__)
#define LOG_INFO(target, ...) MURMEX_LOG(::murmex::log::Level::Info, target, __VA_ARGS__)
#define LOG_DEBUG(target, ...) MURMEX_LOG(::murmex::log::Level::Debug, target, __VA_ARGS__)
#define LOG_TRACE(target, ...) MURMEX_LOG(::murmex::log::Level::Trace, target, __VA_ARGS__)
