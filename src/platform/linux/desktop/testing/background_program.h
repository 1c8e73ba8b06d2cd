// A program a test starts and keeps running beside itself (the desktop
// program, a session bus). Its standard output and error are collected as
// they come, so the test waits for the lines it expects with a deadline
// instead of sleeping; they are copied to a file too, to read after a failure.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "common/result.h"
#include "common/thread.h"

namespace murmex::test_support {

class BackgroundProgram {
 public:
  // Starts `exe` with `args` and exactly the environment `env` (NAME=VALUE
  // entries, nothing inherited); its output also goes to `transcript`.
  static Result<std::unique_ptr<BackgroundProgram>> start(const std::filesystem::path& exe,
                                                          const std::vector<std::string>& args,
                                                          const std::vector<std::string>& env,
                                                          const std::filesystem::path& transcript);
  // A program still running is killed.
  ~BackgroundProgram();
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;

  // Waits until `done` holds for everything printed so far, or the program
  // ends, or `limit` passes; whether it held.
  bool wait_for_output(const std::function<bool(std::string_view)>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(30));
  std::string output() const;

  pid_t pid() const { return pid_; }
  void send_signal(int signal) const;
  // The exit code once the program has ended within `limit`, -1 when a signal
  // ended it; none while it still runs.
  std::optional<int> wait_for_exit(std::chrono::milliseconds limit = std::chrono::seconds(30));

 private:
  BackgroundProgram(pid_t pid, int pidfd);
  void collect(int fd, std::filesystem::path transcript);

  pid_t pid_;
  int pidfd_;
  int stop_;  // an event descriptor that ends the output's reader
  std::optional<int> exit_code_;
  mutable std::mutex mutex_;
  std::condition_variable grown_;
  std::string output_;
  bool output_ended_ = false;
  Thread reader_;
};

}  // namespace murmex::test_support
