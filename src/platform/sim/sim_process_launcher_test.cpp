#include "platform/sim/sim_process_launcher.h"

#include <gtest/gtest.h>

namespace murmex::platform::sim {
namespace {

TEST(SimProcessLauncher, RecordsLaunchesOfBareNamesOnly) {
  SimProcessLauncher launcher;
  EXPECT_TRUE(launcher.spawn_system_program("cmd", {"a b", ""}).ok());
  for (const char* name : {"", ".", "..", "C:\\Windows\\System32\\cmd.exe", "bin/cmd", "..\\cmd", "C:cmd"}) {
    EXPECT_FALSE(launcher.spawn_system_program(name, {}).ok()) << name;
  }
  launcher.fail_with("cannot start");
  auto failed = launcher.spawn_system_program("cmd", {});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "cannot start");

  EXPECT_EQ(launcher.launches(), (std::vector<Launch>{{"cmd", {"a b", ""}}}));
}

}  // namespace
}  // namespace murmex::platform::sim
