#include "platform/windows/windows_desktop_services.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_shell.h"
#include "platform/windows/windows_single_instance.h"

namespace murmex::platform::windows {
namespace {

// Launches that come while the desktop starts wait for its loop, then for
// the shell's claim, and reach the shell in the order they came.
TEST(WindowsDesktopServices, AnEarlyClaimKeepsLaunchesUntilTheLoopAndTheShellAreThere) {
  const DesktopLaunch launch{"com.example.early", {"C:\\Murmex\\murmex.exe"}, {"murmex"}, "C:\\"};
  auto loop = std::make_shared<DeferredEventLoop>();
  auto early = preclaim_single_instance(launch, loop);
  ASSERT_TRUE(early->running());
  auto later = [&](const std::string& arg) {
    PipeSingleInstance second(launch.identifier, [](std::function<void()>) -> Status { return {}; });
    auto claimed = second.claim({"murmex.exe", arg}, "C:\\", {});
    return claimed.ok() && !*claimed;
  };
  ASSERT_TRUE(later("--one"));
  ASSERT_TRUE(later("--two"));

  auto shell = std::make_shared<sim::SimDesktopShell>();
  ASSERT_TRUE(loop->bind(shell));
  EXPECT_EQ(shell->run_posted(), 2u);
  std::vector<std::string> heard;
  auto claimed =
      early->claim(launch.argv, launch.working_dir,
                   [&](std::vector<std::string> args, std::filesystem::path) { heard.push_back(args.back()); });
  ASSERT_TRUE(claimed.ok() && *claimed);
  EXPECT_EQ(heard, (std::vector<std::string>{"--one", "--two"}));
  ASSERT_TRUE(later("--three"));
  shell->run_posted();
  EXPECT_EQ(heard.back(), "--three");
}

}  // namespace
}  // namespace murmex::platform::windows
