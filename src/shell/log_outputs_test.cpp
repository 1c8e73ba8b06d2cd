#include "shell/log_outputs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/testing/log_capture.h"
#include "common/testing/test_files.h"
#include "shell/testing/shell_desktop.h"

namespace murmex::shell {
namespace {

class LoggingSetUp : public ::testing::Test {
 protected:
  ~LoggingSetUp() override { log::set_file_log_level(log::Level::Info); }
  testing::ShellDesktop d;
  std::string console;
  std::function<void(std::string_view)> to_console() {
    return [this](std::string_view line) { console += line; };
  }
};

TEST_F(LoggingSetUp, EveryOutputWritesTheBracketedLineTheFileInTheLogFolder) {
  d.desktop->set_env_var("MURMEX_LOG", "murmex_app_lib=debug");
  auto setup = configure_logging(*d.app, to_console());
  ASSERT_TRUE(setup->log_file);
  EXPECT_EQ(*setup->log_file, d.scratch.path() / "local" / "com.murmex.app" / "logs" / "murmex.log");
  log::set_page_logging(true);
  LOG_INFO("murmex_app_lib::tray", "Tray visibility set to: {}", false);
  LOG_DEBUG("murmex_app_lib::tray", "only where debug passes");
  LOG_ERROR("hyper::client", "not for the console");
  log::set_page_logging(false);

  const std::string line_end = "[murmex_app_lib::tray][INFO] Tray visibility set to: false\n";
  const std::string file = murmex::test_support::read_file(*setup->log_file);
  EXPECT_NE(file.find(line_end), std::string::npos) << file;
  EXPECT_EQ(file.find("only where debug passes"), std::string::npos);  // the file stays at info
  EXPECT_NE(file.find("[hyper::client][ERROR] not for the console"), std::string::npos);
  EXPECT_NE(console.find(line_end), std::string::npos) << console;
  EXPECT_NE(console.find("[DEBUG] only where debug passes"), std::string::npos);
  EXPECT_EQ(console.find("not for the console"), std::string::npos);
  EXPECT_EQ(console.front(), '[');

  const auto pages = d.shell->log_lines();
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].level, 3);
  EXPECT_EQ(pages[0].message.find('\n'), std::string::npos);
  EXPECT_TRUE(pages[0].message.ends_with("[murmex_app_lib::tray][INFO] Tray visibility set to: false"));
  EXPECT_EQ(pages[1].level, 5);
}

TEST_F(LoggingSetUp, NeitherARefusedDirectiveNorAnUnwritableLogFolderStopsStartUp) {
  d.desktop->set_env_var("MURMEX_LOG", "a/b/c");
  // A file where the log folder should be: the folder cannot be made.
  std::filesystem::create_directories(d.scratch.path() / "local" / "com.murmex.app");
  { std::ofstream(d.scratch.path() / "local" / "com.murmex.app" / "logs") << "x"; }
  auto setup = configure_logging(*d.app, to_console());
  EXPECT_FALSE(setup->log_file);
  EXPECT_NE(console.find("[murmex_app_lib][WARN] Invalid MURMEX_LOG value 'a/b/c': error parsing logger filter: "
                         "invalid logging spec 'a/b/c' (too many '/'s); console logging falls back to info level"),
            std::string::npos)
      << console;
  EXPECT_NE(console.find("[murmex_app_lib][WARN] Logging to a file is off: "), std::string::npos);
  LOG_INFO("murmex_app_lib", "still logging");
  EXPECT_NE(console.find("[INFO] still logging"), std::string::npos);
}

}  // namespace
}  // namespace murmex::shell
