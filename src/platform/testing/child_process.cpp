// What the child processes of tests do the same way on every system, on top
// of each system's own way of starting them.
#include "platform/testing/child_process.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "common/utf8_path.h"

namespace murmex::test_support {

Status pass_test_from(const std::filesystem::path& folder, const std::filesystem::path& exe, const std::string& test,
                      const std::vector<std::string>& env) {
  namespace fs = std::filesystem;
  const fs::path placed = folder / exe.filename();
  std::error_code ec;
  fs::create_hard_link(exe, placed, ec);
  if (ec && !fs::copy_file(exe, placed, ec)) return Error{"cannot place " + utf8_path(exe) + ": " + ec.message()};
  auto run = run_program(placed, {"--gtest_filter=" + test}, env, folder);
  if (!run) return std::move(run).take_error();
  if (run->exit_code != 0 || run->out.find("[       OK ] " + test) == std::string::npos) {
    return Error{test + " did not pass from " + utf8_path(folder) + " (exit code " + std::to_string(run->exit_code) +
                 "):\n" + run->out + run->err};
  }
  return {};
}

}  // namespace murmex::test_support
