// The program's console and file log outputs, set up once at the start of
// every run, the desktop program's and the command line's alike: the console
// (the log-directive variable decides; standard error in a headless run) and
// the log file "{binary name}.log" in the log folder, kept under 500,000 bytes
// by starting it afresh. The desktop adds the pages' output after them. A log
// file that cannot be opened or written never stops the program: the other
// outputs go on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app_context/app_handle.h"
#include "common/clock.h"
#include "common/log.h"
#include "common/log_filter.h"
#include "platform/file_io.h"

namespace murmex::assembly {

inline constexpr const char* kLogDirectiveVariable = "MURMEX_LOG";
inline constexpr std::uint64_t kLogFileLimit = 500'000;

// The log file with its size rule: a file at or above the limit when opened
// is started afresh, and so is a non-empty file that a write would take past
// the limit (the write then goes to the new file). There is only ever one file.
class LogFile {
 public:
  static Result<std::unique_ptr<LogFile>> open(std::filesystem::path path, std::uint64_t limit = kLogFileLimit);
  Status append(std::string_view bytes);
  std::uint64_t size() const { return size_; }

 private:
  LogFile(std::filesystem::path path, std::unique_ptr<platform::WritableFile> file, std::uint64_t size,
          std::uint64_t limit)
      : path_(std::move(path)), file_(std::move(file)), size_(size), limit_(limit) {}
  std::filesystem::path path_;
  std::unique_ptr<platform::WritableFile> file_;
  std::uint64_t size_ = 0;
  std::uint64_t limit_;
};

class ConsoleLogOutput final : public log::Output {
 public:
  ConsoleLogOutput(std::vector<log::LogDirective> directives, std::function<void(std::string_view)> write,
                   std::shared_ptr<Clock> clock)
      : directives_(std::move(directives)), write_(std::move(write)), clock_(std::move(clock)) {}
  bool enabled(log::Level level, std::string_view target) const override {
    return log::console_log_filter(directives_, level, target);
  }
  void write(const log::Record& record) override;

 private:
  std::vector<log::LogDirective> directives_;
  // Records come from every thread; the writer sees one line at a time.
  std::mutex mutex_;
  std::function<void(std::string_view)> write_;
  std::shared_ptr<Clock> clock_;
};

class FileLogOutput final : public log::Output {
 public:
  FileLogOutput(std::unique_ptr<LogFile> file, std::shared_ptr<Clock> clock)
      : file_(std::move(file)), clock_(std::move(clock)) {}
  bool enabled(log::Level level, std::string_view target) const override {
    return log::file_log_filter(level, target);
  }
  void write(const log::Record& record) override;

 private:
  std::mutex mutex_;
  std::unique_ptr<LogFile> file_;
  std::shared_ptr<Clock> clock_;
};

// The outputs while installed; removed again when this is destroyed.
class LoggingSetup {
 public:
  LoggingSetup() = default;
  ~LoggingSetup();
  LoggingSetup(const LoggingSetup&) = delete;
  LoggingSetup& operator=(const LoggingSetup&) = delete;

  std::vector<std::shared_ptr<log::Output>> outputs;
  // Where the log file is, when it could be opened.
  std::optional<std::filesystem::path> log_file;
};

// Installs the console output (through `console`), the file output and then
// `more` (the desktop's pages), in that order. A refused directive value and a
// log file that cannot be opened are logged as warnings once the outputs are
// in place.
std::unique_ptr<LoggingSetup> configure_logging(const AppHandle& app, std::function<void(std::string_view)> console,
                                                std::vector<std::shared_ptr<log::Output>> more = {});

}  // namespace murmex::assembly
