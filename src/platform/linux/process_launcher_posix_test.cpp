#include "platform/linux/process_launcher_posix.h"

#include <gtest/gtest.h>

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
