// The program `murmex` short of the process itself: parses the command line,
// runs a headless job, and returns the exit code for main to end with.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "cli/cli_args.h"
#include "cli/headless_job.h"
#include "platform/platform.h"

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

// The windowed program, for a command line without headless work; returns the exit code.
using DesktopProgram = std::function<int(const CliArgs& args)>;

// `argv` holds every process argument, the program path first. A command
// line without headless work runs `desktop`.
int run_program(std::span<const std::string> argv, StdioOutput& output, const DesktopProgram& desktop);

}  // namespace murmex::cli
