#include "platform/linux/process_launcher_posix.h"

#include <fstream>

#include <gtest/gtest.h>

#include "common/testing/test_files.h"

namespace murmex::platform::linux_desktop {
namespace {

TEST(PosixProcessLauncher, StartsSystemProgramsOnlyAndRefusesWhatIsNotAUri) {
  PosixProcessLauncher launcher;
  EXPECT_TRUE(launcher.spawn_system_program("true", {"an argument", ""}).ok());

  auto missing = launcher.spawn_system_program("murmex-no-such-program", {});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "murmex-no-such-program: No such file or directory");
  for (const char* name : {"./true", "/usr/bin/true", "..", ""}) {
    EXPECT_FALSE(launcher.spawn_system_program(name, {}).ok()) << name;
  }
  // Refused before anything is started: an option or a path is no URI.
  for (const char* text : {"--help", "/etc/passwd", "notes.txt"}) {
    auto refused = launcher.open_uri(text);
    ASSERT_FALSE(refused.ok()) << text;
    EXPECT_EQ(refused.error(), std::string("Refusing to open something that is not a URI: ") + text);
  }
}

}  // namespace
}  // namespace murmex::platform::linux_desktop

namespace murmex::platform::linux_desktop {
namespace {

// A script run directly (its own #! line picks the interpreter; we never ask
// a shell to read a command line).
std::filesystem::path write_script(const test_support::ScratchDir& dir, const char* name, const char* body) {
  auto path = dir.path() / name;
  {
    std::ofstream out(path);
    out << "#!/bin/sh\n" << body;
  }
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

TEST(PosixProcessLauncher, RunsAProgramWithOneArgumentAndCollectsBothOutputs) {
  test_support::ScratchDir dir("murmex-run");
  PosixProcessLauncher launcher;
  // The argument arrives as one word, untouched by any shell: quotes, $, ; and
  // a line break included. Both outputs carry far more than a pipe buffer, so a
  // runner that read one output to its end first would block forever.
  auto script = write_script(dir, "echo.sh",
                             "printf '%s' \"$1\"\n"
                             "head -c 300000 /dev/zero >&2\n"
                             "head -c 300000 /dev/zero\n"
                             "exit 3\n");
  std::string argument = "it's \"$HOME\"; rm -rf /\nsecond line";
  auto run = launcher.run_program(script, {argument}, std::chrono::seconds(20));
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run->exit_code, 3);
  EXPECT_FALSE(run->timed_out);
  EXPECT_EQ(run->standard_output.substr(0, argument.size()), argument);
  EXPECT_EQ(run->standard_output.size(), argument.size() + 300000);
  EXPECT_EQ(run->standard_error.size(), 300000u);

  auto relative = launcher.run_program("echo.sh", {}, std::chrono::seconds(1));
  ASSERT_FALSE(relative.ok());
  EXPECT_EQ(relative.error(), "Refusing to run a program given by a relative path: echo.sh");
  auto missing = launcher.run_program(dir.path() / "missing", {}, std::chrono::seconds(1));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory");
}

TEST(PosixProcessLauncher, StopsAProgramThatRunsPastItsTimeLimit) {
  test_support::ScratchDir dir("murmex-run");
  PosixProcessLauncher launcher;
  auto script = write_script(dir, "hang.sh", "echo started\nexec sleep 30\n");
  auto run = launcher.run_program(script, {}, std::chrono::milliseconds(300));
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_TRUE(run->timed_out);
  EXPECT_FALSE(run->exit_code.has_value());
  EXPECT_EQ(run->standard_output, "started\n");
}

}  // namespace
}  // namespace murmex::platform::linux_desktop
