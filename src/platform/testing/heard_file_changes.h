// What the tests of the file watchers share: a watch's changes as a test
// reads them, and the run of a plain folder watch that every watcher must
// pass alike.
#pragma once

#include <chrono>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "common/channel.h"
#include "common/testing/test_files.h"
#include "platform/file_watcher.h"

namespace murmex::platform::test_support {

class HeardChanges {
 public:
  HeardChanges() {
    auto [tx, rx] = channel<FileChange>();
    sender_ = std::move(tx);
    receiver_ = std::move(rx);
  }
  FileChangeHandler handler() {
    return [tx = sender_](const FileChange& change) { tx.send(change); };
  }
  // The changes up to the first that is `kind` of `path`, that one last;
  // empty when it did not come in time.
  std::vector<FileChange> until(FileChangeKind kind, const std::filesystem::path& path) {
    std::vector<FileChange> seen;
    while (true) {
      auto [change, _] = receiver_.recv_timeout(std::chrono::seconds(10));
      if (!change) return {};
      seen.push_back(*change);
      if (change->kind == kind && change->paths.back() == path) return seen;
    }
  }
  // Everything reported so far, without waiting.
  std::vector<FileChange> drain() {
    std::vector<FileChange> seen;
    while (auto change = receiver_.try_recv().first) seen.push_back(*change);
    return seen;
  }

 private:
  Sender<FileChange> sender_;
  Receiver<FileChange> receiver_;
};

// Whether one of `changes` names `path` or something below it.
inline bool names(const std::vector<FileChange>& changes, const std::filesystem::path& path) {
  for (const auto& change : changes)
    for (const auto& named : change.paths)
      if (named == path || is_below(path, named)) return true;
  return false;
}

// What a recursive watch of `root` hears of a folder made in it after the
// watch began, and of a file's life in that folder.
inline void expect_a_folder_made_in_a_recursive_watch(HeardChanges& heard, const std::filesystem::path& root) {
  using murmex::test_support::write_file;
  std::filesystem::create_directory(root / "sub");
  EXPECT_EQ(heard.until(FileChangeKind::Create, root / "sub"),
            (std::vector<FileChange>{{FileChangeKind::Create, true, {root / "sub"}}}));
  write_file(root / "sub/a.txt", "first");
  EXPECT_EQ(heard.until(FileChangeKind::Create, root / "sub/a.txt").size(), 1u)
      << "the folder's own change of times is not reported";
  EXPECT_FALSE(heard.until(FileChangeKind::Modify, root / "sub/a.txt").empty());
  std::filesystem::rename(root / "sub/a.txt", root / "sub/b.txt");
  EXPECT_EQ(heard.until(FileChangeKind::Rename, root / "sub/b.txt").back(),
            (FileChange{FileChangeKind::Rename, false, {root / "sub/a.txt", root / "sub/b.txt"}}));
  std::filesystem::remove(root / "sub/b.txt");
  EXPECT_EQ(heard.until(FileChangeKind::Remove, root / "sub/b.txt").back(),
            (FileChange{FileChangeKind::Remove, false, {root / "sub/b.txt"}}));
}

// Two plain watches of the folder `root`: each hears the folder's own
// entries and nothing deeper, and the one that goes on hears on when the
// other ends.
inline void expect_plain_watches_of_one_folder(FileWatcher& watcher, const std::filesystem::path& root) {
  using murmex::test_support::write_file;
  HeardChanges kept;
  HeardChanges ended;
  auto keep = watcher.watch({root}, false, kept.handler());
  auto end = watcher.watch({root}, false, ended.handler());
  ASSERT_TRUE(keep && end);

  std::filesystem::create_directory(root / "sub");
  write_file(root / "sub/deep.txt", "not an entry of the folder");
  write_file(root / "top.txt", "top");
  auto seen = kept.until(FileChangeKind::Create, root / "top.txt");
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), (FileChange{FileChangeKind::Create, true, {root / "sub"}}));
  EXPECT_FALSE(names(seen, root / "sub/deep.txt"));
  EXPECT_FALSE(ended.until(FileChangeKind::Create, root / "top.txt").empty());

  end->reset();
  ended.drain();
  write_file(root / "after.txt", "after");
  EXPECT_FALSE(kept.until(FileChangeKind::Create, root / "after.txt").empty());
  EXPECT_TRUE(ended.drain().empty());
}

}  // namespace murmex::platform::test_support
