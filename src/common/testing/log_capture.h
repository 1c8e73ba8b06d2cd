// Log records for tests: an output that keeps every record it is given and
// lets a test wait for records written on other threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "common/log.h"

namespace murmex::log {

class CaptureOutput : public Output {
 public:
  explicit CaptureOutput(Level max_level = Level::Trace) : max_level_(max_level) {}
  bool enabled(Level level, std::string_view) const override { return level <= max_level_; }
  void write(const Record& record) override;

  std::vector<Record> records() const;
  // Records whose message equals `message` exactly.
  std::vector<Record> find(std::string_view message) const;
  std::size_t count(std::string_view message) const { return find(message).size(); }
  // Records whose message starts with `prefix`.
  std::vector<Record> starting_with(std::string_view prefix) const;
  // Waits until at least `n` records with exactly `message` were written;
  // false when that did not happen within `limit`.
  bool wait_for(std::string_view message, std::size_t n,
                std::chrono::nanoseconds limit = std::chrono::seconds(10)) const;
  void clear();

 private:
  Level max_level_;
  mutable std::mutex mutex_;
  mutable std::condition_variable written_;
  std::vector<Record> records_;
};

// Installs a CaptureOutput for the lifetime of the guard.
class ScopedCapture {
 public:
  explicit ScopedCapture(Level max_level = Level::Trace);
  ~ScopedCapture();
  ScopedCapture(const ScopedCapture&) = delete;
  ScopedCapture& operator=(const ScopedCapture&) = delete;
  CaptureOutput& operator*() { return *capture_; }
  CaptureOutput* operator->() { return capture_.get(); }

 private:
  std::shared_ptr<CaptureOutput> capture_;
};

// Sets content logging for the lifetime of the guard, then puts back what was set before.
class ScopedContentLogging {
 public:
  explicit ScopedContentLogging(bool on) : before_(content_logging()) { set_content_logging(on); }
  ~ScopedContentLogging() { set_content_logging(before_); }
  ScopedContentLogging(const ScopedContentLogging&) = delete;
  ScopedContentLogging& operator=(const ScopedContentLogging&) = delete;

 private:
  bool before_;
};

}  // namespace murmex::log
