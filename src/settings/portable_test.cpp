#include "settings/portable.h"

#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/testing/test_files.h"

#include "platform/sim/sim_platform.h"

namespace murmex::settings {
namespace {

namespace fs = std::filesystem;

// A scratch folder of the test's own, removed afterwards.
class TempFolder : public test_support::ScratchDir {
 public:
  TempFolder() : ScratchDir("murmex_portable") {}
};

std::optional<std::string> read_if_present(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// What the decision printed on its error stream.
class CapturedStream {
 public:
  CapturedStream() : file_(std::tmpfile()) {}
  ~CapturedStream() {
    if (file_) std::fclose(file_);
  }
  std::FILE* get() const { return file_; }
  std::string text() const {
    std::fflush(file_);
    std::rewind(file_);
    std::string out;
    char buffer[256];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) out.append(buffer, n);
    return out;
  }

 private:
  std::FILE* file_;
};

enum class Marker { None, Folder, Text };
enum class Data { Absent, Present, Uncreatable };

struct Case {
  const char* what;
  Marker marker;
  std::string marker_text;
  Data data;
  bool portable;
  bool upgrade;  // the legacy-marker notice is printed and the marker rewritten
};

TEST(PortableDecision, MarkerAndDataFolderCombinations) {
  const std::string kMarker = "Murmex Portable Mode";
  std::vector<Case> cases = {
      {"marker text in white space", Marker::Text, "  \t" + kMarker + "\r\n", Data::Absent, true, false},
      {"marker text, data present", Marker::Text, kMarker, Data::Present, true, false},
      {"text after the marker", Marker::Text, kMarker + " v2 (do not delete)", Data::Absent, true, false},
      {"legacy marker and more", Marker::Text, "Brisko Portable Mode\nbuild 7", Data::Absent, true, false},
      {"non-breaking space is white space", Marker::Text, "\xc2\xa0" + kMarker + "\xe2\x80\x83", Data::Absent, true,
       false},
      {"other letter case, data present", Marker::Text, "murmex portable mode", Data::Present, true, true},
      {"other letter case, no data", Marker::Text, "MURMEX PORTABLE MODE", Data::Absent, false, false},
      {"empty marker, data present", Marker::Text, "", Data::Present, true, true},
      {"empty marker, no data", Marker::Text, "", Data::Absent, false, false},
      {"text before the marker, data present", Marker::Text, "x " + kMarker, Data::Present, true, true},
      {"not UTF-8, data present", Marker::Text, kMarker + "\xff", Data::Present, true, true},
      {"no marker, data present", Marker::None, "", Data::Present, false, false},
      {"no marker, no data", Marker::None, "", Data::Absent, false, false},
      // A marker that cannot be read still exists: the upgrade is tried, its
      // failed write ignored, and the copy runs portable.
      {"marker is a folder, data present", Marker::Folder, "", Data::Present, true, true},
      {"marker is a folder, no data", Marker::Folder, "", Data::Absent, false, false},
  };
#ifndef _WIN32  // the folder is kept from being made by a dangling link, which wine cannot make
  cases.push_back({"valid marker, data cannot be created", Marker::Text, kMarker, Data::Uncreatable, false, false});
  cases.push_back({"empty marker, data cannot be created", Marker::Text, "", Data::Uncreatable, false, false});
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder root;
    fs::path folder = root.path() / "Murmex";
    fs::path marker = folder / "portable";
    fs::path data = folder / "Data";
    fs::create_directories(folder);
    if (c.marker == Marker::Text) std::ofstream(marker, std::ios::binary) << c.marker_text;
    if (c.marker == Marker::Folder) fs::create_directory(marker);
    if (c.data == Data::Present) fs::create_directory(data);
    // A dangling link at "Data": nothing exists there, yet no folder can be made (even by root).
    if (c.data == Data::Uncreatable) fs::create_symlink(root.path() / "missing" / "Data", data);

    platform::sim::SimDesktop desktop;
    desktop.set_executable_path(folder / "murmex");
    CapturedStream err;
    auto decided = decide_portable_data_dir(desktop, err.get());

    std::string expected_output;
    if (c.upgrade) expected_output += "[portable] upgrading legacy empty marker to magic string\n";
    if (c.portable) expected_output += "[portable] data dir: " + data.string() + "\n";
    EXPECT_EQ(err.text(), expected_output);

    if (c.portable) {
      EXPECT_EQ(decided, data);
      EXPECT_TRUE(fs::is_directory(data));
    } else {
      EXPECT_EQ(decided, std::nullopt);
      if (c.data == Data::Absent) {
        EXPECT_FALSE(fs::exists(data)) << "no folder may be created";
      }
    }
    if (c.marker == Marker::Text) {
      EXPECT_EQ(read_if_present(marker), c.upgrade ? kMarker : c.marker_text);
    }
  }
}

TEST(PortableDecision, NoExecutableFolderMeansNotPortable) {
  platform::sim::SimDesktop desktop;
  CapturedStream err;
  EXPECT_EQ(decide_portable_data_dir(desktop, err.get()), std::nullopt);  // path unknown
  desktop.fail_executable_path("gone");
  EXPECT_EQ(decide_portable_data_dir(desktop, err.get()), std::nullopt);
  desktop.set_executable_path("/");
  EXPECT_EQ(decide_portable_data_dir(desktop, err.get()), std::nullopt);
  EXPECT_EQ(err.text(), "");
}

// The process-wide decision can be made once per process, so each scenario
// runs in a fresh child process and reports what it saw.
std::string check(bool ok, const std::string& what) { return ok ? "" : what + "; "; }

[[noreturn]] void portable_run() {
  TempFolder root;
  fs::path folder = root.path() / "app";
  fs::create_directories(folder / "Data");
  std::ofstream(folder / "portable") << "Murmex Portable Mode";
  auto desktop = std::make_shared<platform::sim::SimDesktop>();
  desktop->set_executable_path(folder / "murmex");
  desktop->set_data_root(root.path() / "roaming");
  desktop->set_log_root(root.path() / "local");
  AppHandle app(platform::sim::make_platform(desktop));

  std::string problems;
  problems += check(!portable_data_dir(), "decided before init");
  problems += check(app_data_dir(app).value_or(fs::path()) == root.path() / "roaming" / "com.murmex.app", "undecided data dir");
  init_portable_mode(*desktop);
  problems += check(portable_data_dir() == folder / "Data", "portable dir");
  problems += check(app_data_dir(app).value_or(fs::path()) == folder / "Data", "app data dir");
  problems += check(app_log_dir(app).value_or(fs::path()) == folder / "Data" / "logs", "log dir");
  // Decided once: a later call, even for another executable, changes nothing.
  platform::sim::SimDesktop elsewhere;
  elsewhere.set_executable_path(root.path() / "other" / "murmex");
  init_portable_mode(elsewhere);
  problems += check(portable_data_dir() == folder / "Data", "second init changed the decision");
  std::fprintf(stderr, "problems: [%s]\n", problems.c_str());
  std::exit(0);
}

[[noreturn]] void installed_run() {
  TempFolder root;
  fs::create_directories(root.path() / "app" / "Data");  // no marker: not portable
  auto desktop = std::make_shared<platform::sim::SimDesktop>();
  desktop->set_executable_path(root.path() / "app" / "murmex");
  desktop->set_data_root(root.path() / "roaming");
  desktop->set_log_root(root.path() / "local");
  AppHandle app(platform::sim::make_platform(desktop));
  AppHandle no_paths(platform::Platform{});

  init_portable_mode(*desktop);
  std::string problems;
  problems += check(!portable_data_dir(), "portable without a marker");
  problems += check(app_data_dir(app).value_or(fs::path()) == root.path() / "roaming" / "com.murmex.app", "app data dir");
  problems += check(app_log_dir(app).value_or(fs::path()) == root.path() / "local" / "com.murmex.app" / "logs", "log dir");
  problems += check(!app_data_dir(no_paths).ok() && !app_log_dir(no_paths).ok(), "no path service");
  std::fprintf(stderr, "problems: [%s]\n", problems.c_str());
  std::exit(0);
}

TEST(PortableMode, PortableDecisionRulesEveryFolderForTheRun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Matched as text, not by a pattern across lines: Windows' death tests
  // have only gtest's simple patterns, in which "." stops at a line's end.
  EXPECT_EXIT(portable_run(), testing::ExitedWithCode(0),
              testing::AllOf(testing::HasSubstr("[portable] data dir: "), testing::HasSubstr("\nproblems: []")));
}

TEST(PortableMode, InstalledCopyUsesThePerUserFolders) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(installed_run(), testing::ExitedWithCode(0), testing::StartsWith("problems: []"));
}

}  // namespace
}  // namespace murmex::settings
