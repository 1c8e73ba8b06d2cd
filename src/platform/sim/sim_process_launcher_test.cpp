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
  EXPECT_EQ(launcher.open_uri("https://example.org").error(), "cannot start");

  EXPECT_EQ(launcher.launches(), (std::vector<Launch>{{"cmd", {"a b", ""}}}));
}

TEST(OpenUri, OnlyAbsoluteUrisAreOpened) {
  const std::pair<const char*, bool> cases[] = {
      {"ms-settings:privacy-microphone", true},
      {"https://example.org/a b", true},
      {"murmex://import?x=1", true},
      {"x+y.z-w:rest", true},
      {"", false},
      {"privacy-microphone", false},
      {":no-scheme", false},
      {"-x:option-like", false},
      {"--help", false},
      {"C:\\Windows\\notepad.exe", false},
      {"1http://digit-first", false},
      {"ht tp://space-in-scheme", false},
      {"https://line\nbreak", false},
      {"/etc/passwd", false},
  };
  SimProcessLauncher launcher;
  std::vector<std::string> expected;
  for (const auto& [uri, openable] : cases) {
    EXPECT_EQ(is_openable_uri(uri), openable) << uri;
    EXPECT_EQ(launcher.open_uri(uri).ok(), openable) << uri;
    if (openable) expected.emplace_back(uri);
  }
  EXPECT_EQ(launcher.opened_uris(), expected);
}

}  // namespace
}  // namespace murmex::platform::sim
