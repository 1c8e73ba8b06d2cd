// Real files changed under real watches: every wait is for a change the
// watcher must report, and a change that must not be reported is shown absent
// by a later one that is (the system reports in order).
#include "platform/linux/inotify_file_watcher.h"

#include <gtest/gtest.h>

#include "common/testing/test_files.h"
#include "platform/testing/heard_file_changes.h"

namespace murmex::platform::linux_desktop {
namespace {

namespace fs = std::filesystem;
using murmex::test_support::write_file;

using murmex::platform::test_support::HeardChanges;
using murmex::platform::test_support::names;

TEST(InotifyFileWatcher, ARecursiveWatchFollowsFoldersInAndLetsGoOfFoldersOut) {
  murmex::test_support::ScratchDir dir("murmex_inotify");
  const fs::path root = dir / "watched";
  fs::create_directories(root / "old");
  fs::create_directories(dir / "outside/in");
  InotifyFileWatcher watcher;
  HeardChanges heard;
  auto watch = watcher.watch({root}, true, heard.handler());
  ASSERT_TRUE(watch) << watch.error();

  murmex::platform::test_support::expect_a_folder_made_in_a_recursive_watch(heard, root);
  // A folder that was there before the watch.
  write_file(root / "old/x.txt", "x");
  EXPECT_FALSE(heard.until(FileChangeKind::Create, root / "old/x.txt").empty());

  // Moved in: watched with everything in it.
  fs::rename(dir / "outside", root / "moved");
  EXPECT_EQ(heard.until(FileChangeKind::RenameTo, root / "moved").back(),
            (FileChange{FileChangeKind::RenameTo, true, {root / "moved"}}));
  write_file(root / "moved/in/y.txt", "y");
  EXPECT_FALSE(heard.until(FileChangeKind::Create, root / "moved/in/y.txt").empty());

  // Moved out: no longer watched, and not reported under its old place.
  fs::rename(root / "moved", dir / "gone");
  EXPECT_EQ(heard.until(FileChangeKind::RenameFrom, root / "moved").back(),
            (FileChange{FileChangeKind::RenameFrom, true, {root / "moved"}}));
  write_file(dir / "gone/in/z.txt", "z");
  write_file(root / "sentinel.txt", "s");
  auto later = heard.until(FileChangeKind::Create, root / "sentinel.txt");
  ASSERT_FALSE(later.empty());
  EXPECT_FALSE(names(later, root / "moved")) << later.front().paths.front();
}

TEST(InotifyFileWatcher, APlainWatchSeesItsOwnEntriesAndEndsAlone) {
  murmex::test_support::ScratchDir dir("murmex_inotify");
  const fs::path root = dir.path();
  InotifyFileWatcher watcher;
  ASSERT_NO_FATAL_FAILURE(murmex::platform::test_support::expect_plain_watches_of_one_folder(watcher, root));

  // A file alone.
  HeardChanges file;
  auto on_file = watcher.watch({root / "top.txt"}, false, file.handler());
  ASSERT_TRUE(on_file) << on_file.error();
  write_file(root / "top.txt", "changed");
  EXPECT_FALSE(file.until(FileChangeKind::Modify, root / "top.txt").empty());
  fs::remove(root / "top.txt");
  EXPECT_FALSE(file.until(FileChangeKind::Remove, root / "top.txt").empty());

  auto missing = watcher.watch({root / "after.txt", root / "missing"}, false, file.handler());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "cannot watch " + (root / "missing").string() + ": No such file or directory");
}

}  // namespace
}  // namespace murmex::platform::linux_desktop
