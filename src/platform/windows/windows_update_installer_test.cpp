#include "platform/windows/windows_update_installer.h"

#include <gtest/gtest.h>

#include "common/testing/test_files.h"
#include "platform/sim/sim_shell.h"
#include "platform/windows/process_launcher_windows.h"
#include "platform/windows/wide.h"
#include "platform/windows/win_io.h"
#include "platform/windows/windows_desktop_services.h"

namespace murmex::platform::windows {
namespace {

namespace fs = std::filesystem;

std::string file_bytes(const fs::path& path) {
  Handle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  std::string bytes;
  char buffer[64 * 1024];
  DWORD got = 0;
  while (file && ::ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  return bytes;
}

fs::path system_cmd() {
  wchar_t folder[MAX_PATH];
  const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
  return fs::path(std::wstring(folder, length)) / L"cmd.exe";
}

// Looks at the setup program as it is started: whether anyone could still
// change it, what it holds, and whether the system can run it as it is
// held (the real launcher runs it, told to end at once, in place of the
// arguments a setup program would get).
class WatchingLauncher final : public ProcessLauncher {
 public:
  struct Start {
    fs::path program;
    std::vector<std::string> args;
    bool writable = true;
    std::string bytes;
    std::optional<int> exit_code;
  };
  Status spawn_system_program(std::string_view, const std::vector<std::string>&) override { return Error{"unused"}; }
  Status open_uri(std::string_view) override { return Error{"unused"}; }
  Result<ProgramOutput> run_program(const fs::path&, const std::vector<std::string>&,
                                    std::chrono::milliseconds) override {
    return Error{"unused"};
  }
  Status start_program(const fs::path& program, const std::vector<std::string>& args) override {
    if (failure) return Error{*failure};
    Start start;
    start.program = program;
    start.args = args;
    Handle writer(::CreateFileW(program.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
    start.writable = static_cast<bool>(writer) || ::GetLastError() != ERROR_SHARING_VIOLATION;
    start.bytes = file_bytes(program);
    auto run = real.run_program(program, {"/d", "/c", "exit 7"}, std::chrono::minutes(2));
    if (run) start.exit_code = run->exit_code;
    starts.push_back(std::move(start));
    return {};
  }

  WindowsProcessLauncher real;
  std::optional<std::string> failure;
  std::vector<Start> starts;
};

class WindowsUpdateInstallerTest : public ::testing::Test {
 protected:
  WindowsUpdateInstallerTest() { platform_.launcher = launcher_; }
  ~WindowsUpdateInstallerTest() override {
    std::error_code ignored;
    fs::remove_all(folder(), ignored);
  }
  std::shared_ptr<UpdateInstaller> installer() const {
    return make_update_installer(platform_, "com.example.update", shell_);
  }
  static fs::path folder() { return fs::temp_directory_path() / "com.example.update-updates"; }

  std::shared_ptr<WatchingLauncher> launcher_ = std::make_shared<WatchingLauncher>();
  std::shared_ptr<sim::SimDesktopShell> shell_ = std::make_shared<sim::SimDesktopShell>();
  Platform platform_;
};

// The setup program starts as the checked bytes, in the configured mode,
// with nobody able to change it meanwhile; the program then ends.
TEST_F(WindowsUpdateInstallerTest, TheCheckedSetupProgramRunsUnchangedInItsModeAndTheProgramEnds) {
  const std::string setup = file_bytes(system_cmd());
  ASSERT_TRUE(setup.starts_with("MZ"));
  const struct {
    const char* mode;
    std::vector<std::string> args;
  } modes[] = {{"passive", {"/P"}}, {"basicUi", {}}, {"quiet", {"/S"}}};
  // Left by an earlier attempt: replaced.
  std::filesystem::create_directories(folder());
  murmex::test_support::write_file(folder() / "Murmex-0.9.4-setup.exe", "MZ stale");
  for (const auto& c : modes) {
    SCOPED_TRACE(c.mode);
    launcher_->starts.clear();
    auto installed = installer()->install({"0.9.4", "Murmex-0.9.4-setup.exe", setup, c.mode});
    ASSERT_TRUE(installed.ok()) << installed.error();
    ASSERT_EQ(launcher_->starts.size(), 1u);
    const auto& start = launcher_->starts[0];
    EXPECT_EQ(start.program, folder() / "Murmex-0.9.4-setup.exe");
    EXPECT_EQ(start.args, c.args);
    EXPECT_FALSE(start.writable) << "the file is held until the setup program has started";
    EXPECT_TRUE(start.bytes == setup);
    EXPECT_EQ(start.exit_code, 7) << "the system runs the file while it is held";
    EXPECT_EQ(shell_->exit_code(), 0);
  }
  EXPECT_EQ(installer()->target(), "windows-x86_64");
}

TEST_F(WindowsUpdateInstallerTest, APackageThatIsNoSetupProgramIsRefusedBeforeAnythingRuns) {
  const struct {
    platform::UpdatePackage package;
    const char* error;
  } refused[] = {
      {{"1", "Murmex-setup.exe", "MZ", "silent"}, "unknown install mode `silent`"},
      {{"1", "..\\Murmex-setup.exe", "MZ", "passive"}, "is not a setup program"},
      {{"1", "C:Murmex-setup.exe", "MZ", "passive"}, "is not a setup program"},
      {{"1", "Murmex-setup.msi", "MZ", "passive"}, "is not a setup program"},
      {{"1", ".exe", "MZ", "passive"}, "is not a setup program"},
      {{"1", "Murmex-setup.exe", "#!/bin/sh", "passive"}, "is not a Windows program"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.package.file_name);
    auto installed = installer()->install(c.package);
    ASSERT_FALSE(installed.ok());
    EXPECT_NE(installed.error().find(c.error), std::string::npos) << installed.error();
  }
  launcher_->failure = "no more processes";
  auto failed = installer()->install({"1", "Murmex-1-setup.EXE", "MZ", "passive"});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "cannot start the setup program: no more processes");
  EXPECT_TRUE(launcher_->starts.empty());
  EXPECT_EQ(shell_->exit_code(), std::nullopt) << "the program goes on when nothing runs";
}

}  // namespace
}  // namespace murmex::platform::windows
