#include "platform/windows/process_launcher_windows.h"

#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/windows/wide.h"

namespace murmex::platform::windows {
namespace {

// The C runtime's parser (which CommandLineToArgvW follows) must give every
// argument back whole, however it is made.
TEST(WindowsCommandLine, EveryArgumentComesBackWhole) {
  const std::vector<std::wstring> argv = {
      L"C:\\Program Files\\Murmex\\murmex.exe",
      L"",
      L"plain",
      L"two words",
      L"tab\there",
      L"say \"hi\"",
      L"ends in a backslash\\",
      L"C:\\folder with space\\",
      L"back\\\\\"slashes",
      L"\\\\server\\share",
      L"\"",
      L"\xE9t\xE9 \x65E5\x672C",
  };
  const std::wstring line = quoted_command_line(argv);
  int count = 0;
  wchar_t** parsed = ::CommandLineToArgvW(line.c_str(), &count);
  ASSERT_NE(parsed, nullptr);
  std::vector<std::wstring> back(parsed, parsed + count);
  ::LocalFree(parsed);
  ASSERT_EQ(back.size(), argv.size()) << from_wide(line);
  for (std::size_t i = 1; i < argv.size(); ++i) EXPECT_EQ(from_wide(back[i]), from_wide(argv[i])) << i;
}

std::filesystem::path system_program(const wchar_t* name) {
  wchar_t folder[MAX_PATH];
  const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
  return std::filesystem::path(std::wstring(folder, length)) / name;
}

TEST(WindowsProcessLauncher, RunsAProgramDirectlyAndCollectsBothOutputs) {
  WindowsProcessLauncher launcher;
  // cmd.exe is the program here, not an interpreter in between: its own
  // arguments say what it runs.
  auto run = launcher.run_program(system_program(L"cmd.exe"), {"/d", "/c", "echo out& echo err 1>&2& exit 3"},
                                  std::chrono::minutes(2));
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_FALSE(run->timed_out);
  EXPECT_EQ(run->exit_code, 3);
  EXPECT_NE(run->standard_output.find("out"), std::string::npos) << run->standard_output;
  EXPECT_NE(run->standard_error.find("err"), std::string::npos) << run->standard_error;

  const struct {
    std::filesystem::path program;
    std::vector<std::string> args;
    const char* expected;
  } refused[] = {
      {"cmd.exe", {}, "not an absolute path"},
      {system_program(L"cmd.exe"), {std::string("a\0b", 3)}, "NUL"},
      {system_program(L"murmex-absent.exe"), {}, "cannot start"},
  };
  for (const auto& c : refused) {
    auto failed = launcher.run_program(c.program, c.args, std::chrono::minutes(2));
    ASSERT_FALSE(failed.ok()) << c.program;
    EXPECT_NE(failed.error().find(c.expected), std::string::npos) << failed.error();
  }
  EXPECT_FALSE(launcher.spawn_system_program("C:\\Windows\\cmd", {}).ok());
  EXPECT_FALSE(launcher.open_uri("C:\\Windows").ok());
}

// The limit ends the program and what it started.
TEST(WindowsProcessLauncher, TheLimitEndsAProgramThatRunsOn) {
  WindowsProcessLauncher launcher;
  auto run = launcher.run_program(system_program(L"cmd.exe"), {"/d", "/c", "echo started& ping -n 600 127.0.0.1 >NUL"},
                                  std::chrono::milliseconds(1500));
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_TRUE(run->timed_out);
  EXPECT_FALSE(run->exit_code.has_value());
}

}  // namespace
}  // namespace murmex::platform::windows
