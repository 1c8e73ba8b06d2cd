#include "platform/linux/xdg_autostart_posix.h"

#include <gtest/gtest.h>

#include "common/testing/test_files.h"
#include "platform/linux/xdg_desktop_entry_posix.h"
#include "platform/sim/sim_platform.h"

namespace murmex::platform::linux_desktop {
namespace {

namespace fs = std::filesystem;

TEST(XdgAutostart, EnableAndDisableRoundTripThroughTheLoginEntry) {
  test_support::ScratchDir root("murmex_autostart");
  auto desktop = std::make_shared<sim::SimDesktop>();
  desktop->set_env({{"HOME", root.path().string()}, {"XDG_CONFIG_HOME", (root / "config").string()}});
  const fs::path program = "/opt/my apps/murmex";
  desktop->set_executable_path(program);
  XdgAutostart autostart("com.murmex.app", desktop, desktop);
  const fs::path entry = root / "config/autostart/com.murmex.app.desktop";

  EXPECT_EQ(autostart.is_enabled().value(), false);
  ASSERT_TRUE(autostart.enable());
  ASSERT_TRUE(autostart.enable());
  EXPECT_EQ(autostart.is_enabled().value(), true);
  auto values = read_key_file_group(test_support::read_file(entry), "Desktop Entry");
  EXPECT_EQ(split_exec(values["Exec"], "%1"), (std::vector<std::string>{program.string()})) << "no arguments";

  ASSERT_TRUE(autostart.disable());
  ASSERT_TRUE(autostart.disable());
  EXPECT_EQ(autostart.is_enabled().value(), false);
  EXPECT_FALSE(fs::exists(entry));

  // The desktop's own settings switch an entry off by hiding it.
  test_support::write_file(entry, "[Desktop Entry]\nType=Application\nExec=murmex\nHidden=true\n");
  EXPECT_EQ(autostart.is_enabled().value(), false);
  ASSERT_TRUE(autostart.enable());
  EXPECT_EQ(autostart.is_enabled().value(), true);

  desktop->fail_executable_path("gone");
  EXPECT_FALSE(autostart.enable());
}

}  // namespace
}  // namespace murmex::platform::linux_desktop
