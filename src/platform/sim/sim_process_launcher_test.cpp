#include "platform/sim/sim_process_launcher.h"

#include <gtest/gtest.h>

namespace murmex::platform::sim {
namespace {

TEST(SimProcessLauncher, RecordsLaunchesAndRefusesRelativePrograms) {
  SimProcessLauncher launcher;
  EXPECT_TRUE(launcher.spawn_detached("/usr/bin/true", {"a b", ""}).ok());
  EXPECT_TRUE(launcher.open_uri("ms-settings:privacy-microphone").ok());
  EXPECT_FALSE(launcher.spawn_detached("cmd", {"/C"}).ok());
  launcher.fail_with("cannot start");
  auto failed = launcher.open_uri("x:y");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "cannot start");

  auto launches = launcher.launches();
  ASSERT_EQ(launches.size(), 2u);
  EXPECT_EQ(launches[0].program, "/usr/bin/true");
  EXPECT_EQ(launches[0].args, (std::vector<std::string>{"a b", ""}));
  EXPECT_EQ(launches[1].kind, Launch::Kind::Uri);
  EXPECT_EQ(launches[1].uri, "ms-settings:privacy-microphone");
}

}  // namespace
}  // namespace murmex::platform::sim
