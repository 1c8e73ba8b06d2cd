#include "platform/sim/sim_shell.h"

#include <gtest/gtest.h>

#include <fstream>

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

TEST(SimDesktopShell, ASecondLaunchReachesTheFirstAndLinksReachTheirHandler) {
  SimDesktopShell shell;
  std::vector<std::string> handed;
  auto first = shell.claim({"murmex"}, "/home", [&](std::vector<std::string> args, std::filesystem::path) {
    handed = std::move(args);
  });
  ASSERT_TRUE(first.ok());
  EXPECT_TRUE(*first);
  auto second = shell.claim({"murmex", "--toggle-transcription"}, "/tmp", {});
  ASSERT_TRUE(second.ok());
  EXPECT_FALSE(*second);
  EXPECT_EQ(handed, (std::vector<std::string>{"murmex", "--toggle-transcription"}));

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
