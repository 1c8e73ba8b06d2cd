// Child processes for tests, the one place tests start other programs: a test
// program run again with one test selected and extra environment variables,
// talked to over its standard input and output (for tests that kill a process
// in the middle of its work, or run two writers at once); and a program run to
// its end with its output and exit code collected.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "common/result.h"

namespace murmex::test_support {

class ChildTest {
 public:
  // `exe` is a test program (UTF-8; this_test_program()), `filter` a gtest filter,
  // `env` entries of the form NAME=VALUE that replace or add to this
  // process's environment.
  static Result<ChildTest> start(std::string exe, std::string filter, const std::vector<std::string>& env);
  ChildTest(ChildTest&& other) noexcept;
  ChildTest& operator=(ChildTest&&) = delete;
  ChildTest(const ChildTest&) = delete;
  ~ChildTest();

  // The next line the child printed (with its newline); false at the end.
  bool read_line(std::string& line);
  // Writes `text` to the child's standard input.
  void send(std::string_view text);
  // Closes the child's standard input and waits for it to end on its own.
  // Its exit code; -1 when a signal ended it. The output is read no further:
  // a child that still has much to print must be read to its end first.
  int wait();
  // SIGKILL, then waits for the child to end: the exit code as wait() gives
  // it, so -1 unless the child had already exited by itself.
  int kill_and_wait();

 private:
  ChildTest(pid_t pid, int in, FILE* out) : pid_(pid), in_(in), out_(out) {}
  // The system's own parts of wait(): closing the child's standard input, and
  // waiting for the child to end (its exit code as wait() gives it).
  void close_input();
  static int wait_for_exit(pid_t pid);
  pid_t pid_ = -1;
  int in_ = -1;
  FILE* out_ = nullptr;
  int exit_code_ = -1;
};

// The path of the running test program, for running it again as a child.
std::filesystem::path this_test_program();

// What a program run to its end printed, and how it ended.
struct ProgramRun {
  std::string out;
  std::string err;
  int exit_code = -1;  // -1 when a signal ended it
};

// Runs `exe` with `args` and waits for it. `env` entries (NAME=VALUE) replace
// or add to this process's environment; `argv0` is the first argument the
// program sees (its path when absent). Standard input is empty; the output is
// collected in files under `scratch`.
Result<ProgramRun> run_program(const std::filesystem::path& exe, const std::vector<std::string>& args,
                               const std::vector<std::string>& env, const std::filesystem::path& scratch,
                               std::optional<std::string> argv0 = std::nullopt);

// Runs the one test `test` (Suite.Name) of the test program `exe`
// (this_test_program()) from `folder`, as if the program were installed there
// (a hard link to it; a copy on Windows, or where a link cannot be made): for what the program
// finds beside itself. `env` as for run_program. Fails, with the child's
// output, unless that test ran and passed.
Status pass_test_from(const std::filesystem::path& folder, const std::filesystem::path& exe, const std::string& test,
                      const std::vector<std::string>& env);

// Whether make_speech can work here: espeak-ng and sox are the build
// machine's programs, which a Windows test program does not start (it reads
// what the build spoke for it: spoken_fixtures.h).
bool can_make_speech();

// `text` spoken by espeak-ng into `voice`, then written by sox to `output`
// with the output options `sox_options` (rate, channels, encoding, type) and
// the effects `sox_effects`: the build's speech script (cmake/speak.cmake) run
// by CMake, which runs both programs directly with their arguments. An error
// names the one that failed.
Status make_speech(const std::string& text, const std::filesystem::path& voice,
                   const std::vector<std::string>& sox_options, const std::filesystem::path& output,
                   const std::vector<std::string>& sox_effects = {});

}  // namespace murmex::test_support
