// Real files changed under real watches: every wait is for a change the
// watcher must report, and a change that must not be reported is shown absent
// by a later one that is (the system reports in order).
#include "platform/linux/inotify_file_watcher.h"

#include <gtest/gtest.h>

#include "common/channel.h"
#include "common/testing/test_files.h"

namespace murmex::platform::linux_desktop {
namespace {

namespace fs = std::filesystem;
using murmex::test_support::write_file;

// A watch's changes as a test reads them.
struct Heard {
  Heard() {
    auto [tx, rx] = channel<FileChange>();
    sender = std::move(tx);
    receiver = std::move(rx);
  }
  FileChangeHandler handler() {
    return [tx = sender](const FileChange& change) { tx.send(change); };
  }
  // The changes up to the first that is `kind` of `path`, that one last;
  // empty when it did not come in time.
  std::vector<FileChange> until(FileChangeKind kind, const fs::path& path) {
    std::vector<FileChange> seen;
    while (true) {
      auto [change, _] = receiver.recv_timeout(std::chrono::seconds(10));
      if (!change) return {};
      seen.push_back(*change);
      if (change->kind == kind && change->paths.back() == path) return seen;
    }
  }
  // Everything reported so far, without waiting.
  std::vector<FileChange> drain() {
    std::vector<FileChange> seen;
    while (auto change = receiver.try_recv().first) seen.push_back(*change);
    return seen;
  }

  Sender<FileChange> sender;
  Receiver<FileChange> receiver;
};

bool mentions(const std::vector<FileChange>& changes, const fs::path& path) {
  for (const auto& change : changes)
    for (const auto& named : change.paths)
      if (named == path || is_below(path, named)) return true;
  return false;
}

TEST(InotifyFileWatcher, ARecursiveWatchFollowsFoldersInAndLetsGoOfFoldersOut) {
  murmex::test_support::ScratchDir dir("murmex_inotify");
  const fs::path root = dir / "watched";
  fs::create_directories(root / "old");
  fs::create_directories(dir / "outside/in");
  InotifyFileWatcher watcher;
  Heard heard;
  auto watch = watcher.watch({root}, true, heard.handler());
  ASSERT_TRUE(watch) << watch.error();

  fs::create_directory(root / "sub");
  EXPECT_EQ(heard.until(FileChangeKind::Create, root / "sub"),
            (std::vector<FileChange>{{FileChangeKind::Create, true, {root / "sub"}}}));
  write_file(root / "sub/a.txt", "first");
  EXPECT_EQ(heard.until(FileChangeKind::Create, root / "sub/a.txt").size(), 1u);
  EXPECT_FALSE(heard.until(FileChangeKind::Modify, root / "sub/a.txt").empty());
  fs::rename(root / "sub/a.txt", root / "sub/b.txt");
  EXPECT_EQ(heard.until(FileChangeKind::Rename, root / "sub/b.txt").back(),
            (FileChange{FileChangeKind::Rename, false, {root / "sub/a.txt", root / "sub/b.txt"}}));
  fs::remove(root / "sub/b.txt");
  EXPECT_EQ(heard.until(FileChangeKind::Remove, root / "sub/b.txt").back(),
            (FileChange{FileChangeKind::Remove, false, {root / "sub/b.txt"}}));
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
  EXPECT_FALSE(mentions(later, root / "moved")) << later.front().paths.front();
}

TEST(InotifyFileWatcher, APlainWatchSeesItsOwnEntriesAndEndsAlone) {
  murmex::test_support::ScratchDir dir("murmex_inotify");
  const fs::path root = dir.path();
  InotifyFileWatcher watcher;
  Heard kept;
  Heard ended;
  auto keep = watcher.watch({root}, false, kept.handler());
  auto end = watcher.watch({root}, false, ended.handler());
  ASSERT_TRUE(keep && end);

  fs::create_directory(root / "sub");
  write_file(root / "sub/deep.txt", "not an entry of the folder");
  write_file(root / "top.txt", "top");
  auto seen = kept.until(FileChangeKind::Create, root / "top.txt");
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), (FileChange{FileChangeKind::Create, true, {root / "sub"}}));
  EXPECT_FALSE(mentions(seen, root / "sub/deep.txt"));
  EXPECT_FALSE(ended.until(FileChangeKind::Create, root / "top.txt").empty());

  // The other watch of the same folder keeps going when one ends.
  end->reset();
  ended.drain();
  write_file(root / "after.txt", "after");
  EXPECT_FALSE(kept.until(FileChangeKind::Create, root / "after.txt").empty());
  EXPECT_TRUE(ended.drain().empty());

  // A file alone.
  Heard file;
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
