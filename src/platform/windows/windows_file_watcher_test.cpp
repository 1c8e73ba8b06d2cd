// Real files changed under real watches: every wait is for a change the
// watcher must report, and a change that must not be reported is shown absent
// by a later one that is (the system reports in order).
#include "platform/windows/windows_file_watcher.h"

#include <gtest/gtest.h>

#include "common/testing/test_files.h"
#include "platform/testing/heard_file_changes.h"
#include "common/utf8_path.h"
#include "platform/system_platform.h"
#include "platform/windows/win32_api.h"

namespace murmex::platform::windows {
namespace {

namespace fs = std::filesystem;
using murmex::test_support::write_file;

using murmex::platform::test_support::HeardChanges;
using murmex::platform::test_support::names;

// wine's subtree watch follows folders by inotify, not by place: it sees only
// folders made after the watch began (a program that watches a folder and
// writes into a subfolder that was there before hears nothing), and it goes
// on reporting a folder moved out under its old name. Windows watches the
// tree as it stands.
bool running_under_wine() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TEST(WindowsFileWatcher, ARecursiveWatchCoversFoldersMadeInIt) {
  murmex::test_support::ScratchDir dir("murmex_rdcw");
  const fs::path root = dir / "watched";
  fs::create_directories(root);
  fs::create_directories(dir / "outside");
  WindowsFileWatcher watcher;
  HeardChanges heard;
  auto watch = watcher.watch({root}, true, heard.handler());
  ASSERT_TRUE(watch) << watch.error();

  murmex::platform::test_support::expect_a_folder_made_in_a_recursive_watch(heard, root);

  // Moved in: an entry made.
  fs::rename(dir / "outside", root / "moved");
  EXPECT_EQ(heard.until(FileChangeKind::Create, root / "moved").back(),
            (FileChange{FileChangeKind::Create, true, {root / "moved"}}));

  // Moved out: an entry removed.
  fs::create_directories(root / "leaving/in");
  write_file(root / "leaving/in/y.txt", "y");
  EXPECT_FALSE(heard.until(FileChangeKind::Create, root / "leaving/in/y.txt").empty());
  fs::rename(root / "leaving", dir / "gone");
  EXPECT_FALSE(heard.until(FileChangeKind::Remove, root / "leaving").empty());
}

TEST(WindowsFileWatcher, ARecursiveWatchCoversTheTreeAsItStands) {
  if (running_under_wine())
    GTEST_SKIP() << "wine's subtree watch leaves out folders made before it began and keeps those moved out";
  murmex::test_support::ScratchDir dir("murmex_rdcw");
  const fs::path root = dir / "watched";
  fs::create_directories(root / "old");
  fs::create_directories(dir / "outside/in");
  WindowsFileWatcher watcher;
  HeardChanges heard;
  auto watch = watcher.watch({root}, true, heard.handler());
  ASSERT_TRUE(watch) << watch.error();
  write_file(root / "old/x.txt", "x");
  EXPECT_FALSE(heard.until(FileChangeKind::Create, root / "old/x.txt").empty());
  fs::rename(dir / "outside", root / "moved");
  write_file(root / "moved/in/y.txt", "y");
  EXPECT_FALSE(heard.until(FileChangeKind::Create, root / "moved/in/y.txt").empty());

  // Moved out: not reported under its old place.
  fs::rename(root / "moved", dir / "gone");
  EXPECT_FALSE(heard.until(FileChangeKind::Remove, root / "moved").empty());
  write_file(dir / "gone/in/z.txt", "z");
  write_file(root / "sentinel.txt", "s");
  auto later = heard.until(FileChangeKind::Create, root / "sentinel.txt");
  ASSERT_FALSE(later.empty());
  EXPECT_FALSE(names(later, root / "moved")) << utf8_path(later.front().paths.front());
}

TEST(WindowsFileWatcher, APlainWatchSeesItsOwnEntriesAndAFileItsOneNameAndEachEndsAlone) {
  murmex::test_support::ScratchDir dir("murmex_rdcw");
  const fs::path root = dir.path();
  // The one the program's bundle holds.
  auto platform = make_system_platform("com.example.watch");
  FileWatcher& watcher = *platform.file_watcher;
  ASSERT_NO_FATAL_FAILURE(murmex::platform::test_support::expect_plain_watches_of_one_folder(watcher, root));

  // A file alone: its folder is watched for its name, so it is still heard
  // of when it comes back after being deleted, and its neighbours are not.
  HeardChanges file;
  auto on_file = watcher.watch({root / "top.txt"}, false, file.handler());
  ASSERT_TRUE(on_file) << on_file.error();
  write_file(root / "top.txt", "changed");
  EXPECT_FALSE(file.until(FileChangeKind::Modify, root / "top.txt").empty());
  fs::remove(root / "top.txt");
  EXPECT_FALSE(file.until(FileChangeKind::Remove, root / "top.txt").empty());
  write_file(root / "neighbour.txt", "n");
  write_file(root / "TOP.TXT", "back, as Windows names it");
  auto back = file.until(FileChangeKind::Create, root / "top.txt");
  ASSERT_FALSE(back.empty());
  EXPECT_FALSE(names(back, root / "neighbour.txt"));

  auto missing = watcher.watch({root / "after.txt", root / "missing"}, false, file.handler());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("cannot watch " + utf8_path(root / "missing") + ": ")) << missing.error();
}

}  // namespace
}  // namespace murmex::platform::windows
