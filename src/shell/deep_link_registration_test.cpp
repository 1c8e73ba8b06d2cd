#include "shell/deep_link_registration.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "brand/brand.h"
#include "common/testing/log_capture.h"
#include "shell/testing/shell_desktop.h"

namespace murmex::shell {
namespace {

namespace fs = std::filesystem;

TEST(DeepLinkRegistration, DecidesFromTheRegisteredCommandTheProgramAndTheSwitch) {
  testing::ShellDesktop d;
  const fs::path other = d.scratch.path() / "Other Copy" / "murmex.exe";
  fs::create_directories(other.parent_path());
  std::ofstream(other) << "x";
  const std::string self = "/opt/Murmex/murmex";
  d.desktop->set_executable_path(self);
  const std::string scheme = brand::brand().deep_link_scheme;
  const std::string registered_line = "deep link: registered " + scheme + ":// for this copy of " + brand::brand().name;
  struct Case {
    const char* name;
    std::optional<std::string> command;
    std::optional<std::string> force;
    bool writes;
  };
  const std::string quoted_other = "\"" + other.string() + "\" \"%1\"";
  const Case cases[] = {
      {"nothing registered", std::nullopt, std::nullopt, true},
      {"this copy, other letter case", "\"/opt/murmex/MURMEX\" \"%1\"", "1", false},
      {"another existing copy", quoted_other, std::nullopt, false},
      {"another copy, forced with true", quoted_other, "true", true},
      {"another copy, TRUE is not the switch", quoted_other, "TRUE", false},
      {"another copy, yes is not the switch", quoted_other, "yes", false},
      {"a deleted copy", "\"/gone/murmex\" \"%1\"", std::nullopt, true},
      {"unquoted path with spaces: only the first word counts", (d.scratch.path() / "Other").string() + " Copy/x %1",
       std::nullopt, true},
      {"an opening quote never closed", "\"" + other.string(), std::nullopt, false},
      {"empty command", "   ", std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log::ScopedCapture logs;
    d.shell->set_registered_command(scheme, c.command);
    if (c.force) d.desktop->set_env_var(kForceDeepLinkVariable, *c.force);
    else d.desktop->unset_env_var(kForceDeepLinkVariable);
    prepare_deep_links(*d.app);
    const auto now = d.shell->registered_command(scheme);
    EXPECT_EQ(now == std::optional<std::string>("\"" + self + "\" \"%1\""), c.writes);
    EXPECT_EQ(logs->count(registered_line), c.writes ? 1u : 0u);
  }
}

TEST(DeepLinkRegistration, FailuresAreOnlyWarnings) {
  testing::ShellDesktop d;
  const std::string scheme = brand::brand().deep_link_scheme;
  {
    log::ScopedCapture logs;
    d.desktop->fail_executable_path("no such process");
    prepare_deep_links(*d.app);
    EXPECT_EQ(logs->count("deep link: cannot resolve the current exe: no such process"), 1u);
    EXPECT_FALSE(d.shell->registered_command(scheme));
  }
  {
    log::ScopedCapture logs;
    d.desktop->set_executable_path("/opt/murmex/murmex");
    d.shell->fail_registration("access denied");
    prepare_deep_links(*d.app);
    EXPECT_EQ(logs->count("deep link: could not register " + scheme + "://: access denied"), 1u);
  }
}

// Links that reach the running program are announced to the pages before the
// pack import takes the first; the launch link and foreign links are not.
TEST(DeepLinkRegistration, LinksReachingTheRunningProgramAreAnnouncedToThePages) {
  testing::ShellDesktop d;
  const std::string scheme = brand::brand().deep_link_scheme;
  const std::string first = scheme + "://import?pack=a\"b";
  const std::string second = scheme + "://import?pack=c";
  d.shell->set_launch_urls({scheme + "://launched"});
  prepare_deep_links(*d.app);
  EXPECT_EQ(d.pages->count("deep-link://new-url"), 0u);

  ASSERT_TRUE(d.shell->open_urls({first, second}));
  receive_running_link(*d.app, second);
  receive_running_link(*d.app, "https://example.com/" + scheme + ":");
  const auto announced = d.pages->named("deep-link://new-url");
  ASSERT_EQ(announced.size(), 2u);
  EXPECT_EQ(announced[0].payload_json, "[\"" + scheme + "://import?pack=a\\\"b\",\"" + second + "\"]");
  EXPECT_EQ(announced[1].payload_json, "[\"" + second + "\"]");
  for (const auto& event : announced) EXPECT_EQ(event.target, platform::EventTarget::all_windows());
}

TEST(DeepLinkRegistration, RegisteredProgramIsReadFromTheCommandText) {
  struct Case {
    const char* command;
    const char* program;
  };
  const Case cases[] = {
      {"\"C:\\Program Files\\M\\m.exe\" \"%1\"", "C:\\Program Files\\M\\m.exe"},
      {"  C:\\Program Files\\M\\m.exe %1", "C:\\Program"},
      {"\"C:\\M\\m.exe", "C:\\M\\m.exe"},
      {"\t\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(registered_program(c.command), c.program) << c.command;
  EXPECT_TRUE(same_program_path("c:\\Murmex\\M.EXE", "C:\\murmex\\m.exe"));
  EXPECT_FALSE(same_program_path("C:\\Ünï", "C:\\ünÏ"));
}

}  // namespace
}  // namespace murmex::shell
