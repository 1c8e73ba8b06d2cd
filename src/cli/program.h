// The program `murmex` short of the process itself: parses the command line,
// runs a headless job, and returns the exit code for main to end with.
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "cli/headless_job.h"

namespace murmex::cli {

// Writes the job's output to two stdio streams.
class StdioOutput final : public JobOutput {
 public:
  StdioOutput(std::FILE* out, std::FILE* err) : out_(out), err_(err) {}
  void out(std::string_view text) override;
  void err(std::string_view text) override;
  // Flushes both; a failed flush changes nothing (the exit code stands).
  void flush();

 private:
  std::FILE* out_;
  std::FILE* err_;
};

// The line a run without headless options prints until the desktop program exists.
inline constexpr std::string_view kNoDesktopMessage =
    "error: the desktop program is not built yet; run with --help for the headless options";

// `argv` holds every process argument, the program path first.
int run_program(std::span<const std::string> argv, StdioOutput& output);

}  // namespace murmex::cli
