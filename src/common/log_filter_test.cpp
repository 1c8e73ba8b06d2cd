#include "common/log_filter.h"

#include <gtest/gtest.h>

#include "common/testing/log_capture.h"

namespace murmex::log {
namespace {

using L = LevelFilter;
constexpr std::string_view kOwn = "murmex_app_lib::tray";
constexpr std::string_view kOther = "hyper::client";

LogDirective all(L level) { return {std::nullopt, level}; }
LogDirective on(std::string target, L level) { return {std::move(target), level}; }

TEST(LogDirectives, ValuesGiveTheirSortedList) {
  struct Case {
    std::string value;
    std::vector<LogDirective> list;
  };
  const Case cases[] = {
      {"debug", {all(L::Debug)}},
      {"INFO", {all(L::Info)}},
      {"murmex_app_lib=debug", {on("murmex_app_lib", L::Debug)}},
      {"murmex_app_lib", {on("murmex_app_lib", L::Trace)}},
      {"murmex_app_lib=", {on("murmex_app_lib", L::Trace)}},
      {"murmex_app_lib::tray=trace, info", {all(L::Info), on("murmex_app_lib::tray", L::Trace)}},
      {"warn,murmex_app_lib=trace", {all(L::Warn), on("murmex_app_lib", L::Trace)}},
      // A repeated target keeps its place and takes the later level.
      {"x=info,x=debug", {on("x", L::Debug)}},
      {"bb=warn,a=info,info,bb=error,cc=off", {all(L::Info), on("a", L::Info), on("bb", L::Error), on("cc", L::Off)}},
      // Nothing but separators, or only a filter expression: errors only.
      {",", {all(L::Error)}},
      {"/abc", {all(L::Error)}},
      {"debug/^tray", {all(L::Debug)}},
  };
  for (const auto& c : cases) {
    auto parsed = parse_log_directives(c.value);
    ASSERT_TRUE(parsed.ok()) << c.value << ": " << parsed.error();
    EXPECT_EQ(*parsed, c.list) << c.value;
  }
}

TEST(LogDirectives, RefusedValuesNameTheirFirstFault) {
  const std::pair<std::string, std::string> cases[] = {
      {"a/b/c", "error parsing logger filter: invalid logging spec 'a/b/c' (too many '/'s)"},
      {"murmex_app_lib=loud", "error parsing logger filter: invalid logging spec 'loud'"},
      {"a=b=c", "error parsing logger filter: invalid logging spec 'a=b=c'"},
      {"a=b=c,x=loud", "error parsing logger filter: invalid logging spec 'a=b=c'"},
  };
  for (const auto& [value, error] : cases) {
    auto parsed = parse_log_directives(value);
    ASSERT_FALSE(parsed.ok()) << value;
    EXPECT_EQ(parsed.error(), error);
  }
  auto bad_regex = parse_log_directives("info/(");
  ASSERT_FALSE(bad_regex.ok());
  EXPECT_EQ(bad_regex.error().rfind("error parsing logger filter: invalid regex filter - ", 0), 0u) << bad_regex.error();
}

TEST(LogDirectives, TheVariableFallsBackToInfoAndWarnsOnlyForARefusedValue) {
  const std::vector<LogDirective> info = {all(L::Info)};
  for (const std::optional<std::string>& value :
       {std::optional<std::string>{}, std::optional<std::string>{""}, std::optional<std::string>{" \t"},
        std::optional<std::string>{"debug\xff"}}) {
    auto console = console_directives("MURMEX_LOG", value);
    EXPECT_EQ(console.directives, info);
    EXPECT_EQ(console.warning, std::nullopt);
  }
  auto refused = console_directives("MURMEX_LOG", "murmex_app_lib=loud");
  EXPECT_EQ(refused.directives, info);
  EXPECT_EQ(refused.warning, "Invalid MURMEX_LOG value 'murmex_app_lib=loud': error parsing logger filter: invalid "
                             "logging spec 'loud'; console logging falls back to info level");
  EXPECT_EQ(console_directives("MURMEX_LOG", " debug ").directives, std::vector<LogDirective>{all(L::Debug)});
}

TEST(ConsoleLogFilter, TheLongestMatchingTargetDecides) {
  struct Case {
    std::string value;
    Level level;
    std::string_view target;
    bool passes;
  };
  const Case cases[] = {
      {"info", Level::Info, kOther, true},
      {"info", Level::Debug, kOwn, false},
      {"murmex_app_lib=debug", Level::Debug, kOwn, true},
      {"murmex_app_lib=debug", Level::Error, kOther, false},  // no directive for it at all
      {"warn,murmex_app_lib=trace", Level::Trace, kOwn, true},
      {"warn,murmex_app_lib=trace", Level::Info, kOther, false},
      {"warn,murmex_app_lib=trace", Level::Warn, kOther, true},
      {"info,murmex_app_lib::tray=trace", Level::Trace, "murmex_app_lib::tray", true},
      {"info,murmex_app_lib::tray=trace", Level::Debug, "murmex_app_lib::actions", false},
      {"murmex_app_lib=warn,murmex_app_lib=debug", Level::Debug, kOwn, true},
      {"murmex_app_lib::trayx=trace", Level::Info, kOwn, false},  // a prefix of the directive is no match
      {"off", Level::Error, kOwn, false},
      {",", Level::Error, kOther, true},
      {",", Level::Warn, kOther, false},
  };
  for (const auto& c : cases) {
    auto list = parse_log_directives(c.value);
    ASSERT_TRUE(list.ok());
    EXPECT_EQ(console_log_filter(*list, c.level, c.target), c.passes)
        << c.value << " " << level_name(c.level) << " " << c.target;
  }
}

// Puts the process-wide switches back after each test.
class FileAndPageFilters : public ::testing::Test {
 protected:
  ~FileAndPageFilters() override {
    set_file_log_level(Level::Info);
    set_page_logging(false);
  }
  ScopedContentLogging content_{false};
};

TEST_F(FileAndPageFilters, FollowTheLevelDebugModeAndContentLogging) {
  constexpr std::string_view kLibrary = "transcribe_cpp::logging";
  constexpr std::string_view kBridge = "murmex_app_lib::engines::transcribe_cpp";
  set_file_log_level(Level::Error);
  EXPECT_FALSE(file_log_filter(Level::Info, kOwn));
  EXPECT_TRUE(file_log_filter(Level::Error, kOwn));

  set_file_log_level(Level::Trace);
  for (std::string_view target : {std::string_view("transcribe_cpp"), kLibrary, kBridge}) {
    EXPECT_FALSE(file_log_filter(Level::Debug, target)) << target;
    EXPECT_FALSE(file_log_filter(Level::Trace, target)) << target;
    EXPECT_TRUE(file_log_filter(Level::Warn, target)) << target;
  }
  EXPECT_TRUE(file_log_filter(Level::Debug, kOwn));
  set_content_logging(true);
  EXPECT_TRUE(file_log_filter(Level::Debug, kLibrary));

  // The pages see nothing without debug mode, then what the file sees.
  EXPECT_FALSE(webview_log_filter(Level::Error, kOwn));
  set_page_logging(true);
  EXPECT_TRUE(webview_log_filter(Level::Debug, kLibrary));
  set_content_logging(false);
  EXPECT_FALSE(webview_log_filter(Level::Debug, kLibrary));
  set_file_log_level(Level::Warn);
  EXPECT_FALSE(webview_log_filter(Level::Info, kOwn));
}

TEST(LogLine, ReadsDateTimeTargetAndLevelInBracketsInUtc) {
  const Record record{Level::Warn, "murmex_app_lib::tray", "Tray visibility set to: false", "x.cpp", 1};
  const auto at = std::chrono::system_clock::time_point(std::chrono::seconds(1'714'568'645) + std::chrono::milliseconds(999));
  EXPECT_EQ(format_line(record, at), "[2024-05-01][13:04:05][murmex_app_lib::tray][WARN] Tray visibility set to: false");
}

}  // namespace
}  // namespace murmex::log
