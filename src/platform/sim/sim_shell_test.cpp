#include "platform/sim/sim_shell.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>
#include <vector>

#include "common/testing/test_files.h"

namespace murmex::platform::sim {
namespace {

TEST(SimDesktopShell, ReadsTheSizeOfAPngAndRefusesOtherFiles) {
  SimDesktopShell shell;
  auto icon = shell.load_image(murmex::test_support::source_dir() / "resources" / "tray_idle_colored.png");
  ASSERT_TRUE(icon.ok()) << icon.error();
  EXPECT_EQ(icon->width, 32u);
  EXPECT_EQ(icon->height, 32u);
  murmex::test_support::ScratchDir scratch("murmex-simshell");
  { std::ofstream(scratch / "fake.png") << "GIF89a, not a PNG at all"; }
  EXPECT_FALSE(shell.load_image(scratch / "fake.png").ok());
  EXPECT_FALSE(shell.load_image(scratch / "missing.png").ok());
}

TEST(SimDesktopShell, ASecondLaunchReachesTheFirstOnItsMainThreadAndLinksReachTheirHandler) {
  SimDesktopShell shell;
  std::vector<std::string> handed;
  std::filesystem::path handed_from;
  auto first = shell.claim({"murmex"}, "/home", [&](std::vector<std::string> args, std::filesystem::path dir) {
    handed = std::move(args);
    handed_from = std::move(dir);
  });
  ASSERT_TRUE(first.ok());
  EXPECT_TRUE(*first);
  auto second = shell.claim({"murmex", "--toggle-transcription"}, "/tmp", {});
  ASSERT_TRUE(second.ok());
  EXPECT_FALSE(*second);
  EXPECT_TRUE(handed.empty()) << "handed over only when the main thread takes its work";
  EXPECT_EQ(shell.run_posted(), 1u);
  EXPECT_EQ(handed, (std::vector<std::string>{"murmex", "--toggle-transcription"}));
  EXPECT_EQ(handed_from, "/tmp");

  EXPECT_FALSE(shell.open_urls({"murmex://x"}));
  std::vector<std::string> links;
  shell.on_open_urls([&](std::vector<std::string> urls) { links = std::move(urls); });
  EXPECT_TRUE(shell.open_urls({"murmex://import?x=1"}));
  EXPECT_EQ(links, (std::vector<std::string>{"murmex://import?x=1"}));
}

TEST(SimDesktopShell, TrayCallsNeedTheIconAndFailOnRequest) {
  SimDesktopShell shell;
  EXPECT_FALSE(shell.set_tray_menu({}).ok());
  ASSERT_TRUE(shell.create_tray({}).ok());
  EXPECT_FALSE(shell.create_tray({}).ok());
  shell.fail_tray("the tray is gone");
  EXPECT_EQ(shell.set_tray_visible(false).error(), "the tray is gone");
  EXPECT_TRUE(shell.tray().visible);
}

}  // namespace
}  // namespace murmex::platform::sim

namespace murmex::platform::sim {
namespace {

TEST(SimDesktopShell, RunCarriesOutPostedWorkUntilTheFirstExitRequest) {
  SimDesktopShell shell;
  std::vector<int> ran;
  ASSERT_TRUE(shell.post([&] { ran.push_back(1); }));
  ASSERT_TRUE(shell.post([&] {
    ran.push_back(2);
    // Posted from the loop itself, and asked to end from another thread.
    (void)shell.post([&] {
      ran.push_back(3);
      std::thread([&] {
        shell.request_exit(4);
        shell.request_exit(9);
      }).join();
    });
  }));
  EXPECT_EQ(shell.run(), 4);
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(shell.exit_code(), 4);
}

}  // namespace
}  // namespace murmex::platform::sim
