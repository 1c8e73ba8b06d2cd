// Files under names outside the ANSI code page, replaced atomically, created
// without replacing anything, and the user's alone.
#include <gtest/gtest.h>

#include "common/testing/private_files.h"
#include "common/testing/test_files.h"
#include "common/utf8_path.h"
#include "platform/atomic_file.h"
#include "platform/file_io.h"
#include "platform/files.h"

namespace murmex::platform {
namespace {

namespace fs = std::filesystem;

TEST(WindowsFiles, WideNamesSurviveEveryWayOfWriting) {
  test_support::ScratchDir dir("murmex_wide");
  const fs::path folder = dir.path() / path_from_utf8("Diktat \xC3\xA9\xE6\x97\xA5\xE6\x9C\xAC");
  const fs::path file = folder / path_from_utf8("notiz \xE2\x80\x94 \xF0\x9F\x98\x80.json");
  ASSERT_TRUE(write_file_atomically(file, "first").ok());
  ASSERT_TRUE(write_file_atomically(file, "second").ok()) << "replacing an existing file";
  auto read = read_outside_file(file, 100);
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_EQ(*read, "second");
  // Nothing but the file is left in the folder.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++entries;
  EXPECT_EQ(entries, 1u);

  const fs::path created = folder / path_from_utf8("\xD0\xB7\xD0\xB0\xD0\xBF\xD0\xB8\xD1\x81\xD1\x8C.wav");
  auto output = create_output_file(created);
  ASSERT_TRUE(output.ok()) << output.error();
  const std::uint8_t bytes[] = {'R', 'I', 'F', 'F', '?', '?'};
  ASSERT_TRUE((*output)->write(bytes).ok());
  ASSERT_TRUE((*output)->seek(4).ok());
  const std::uint8_t size[] = {'!', '!'};
  ASSERT_TRUE((*output)->write(size).ok());
  ASSERT_TRUE((*output)->close().ok());
  EXPECT_EQ(test_support::read_file(created), "RIFF!!");
  // The error names the file in UTF-8.
  auto missing = read_outside_file(folder / path_from_utf8("\xC3\xA9t\xC3\xA9.txt"), 100);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.kind(), FileError::Kind::NotFound);
  EXPECT_NE(missing.error().message.find("\xC3\xA9t\xC3\xA9.txt"), std::string::npos) << missing.error().message;
}

TEST(WindowsFiles, NewFilesReplaceNothingAndOutsideFilesAreChecked) {
  test_support::ScratchDir dir("murmex_new");
  const fs::path taken = dir / "taken.txt";
  ASSERT_TRUE(write_new_file(taken, "mine").ok());
  EXPECT_FALSE(write_new_file(taken, "other").ok());
  EXPECT_FALSE(create_new_file(taken).ok());
  EXPECT_FALSE(copy_to_new_file(taken, taken).ok());
  ASSERT_TRUE(copy_to_new_file(taken, dir / "copy.txt").ok());
  EXPECT_EQ(test_support::read_file(dir / "copy.txt"), "mine");
  EXPECT_FALSE(rename_without_replacing(dir / "copy.txt", taken).ok());
  EXPECT_EQ(test_support::read_file(taken), "mine");
  ASSERT_TRUE(rename_without_replacing(dir / "copy.txt", dir / "moved.txt").ok());
  EXPECT_FALSE(fs::exists(dir / "copy.txt"));

  const struct {
    fs::path path;
    std::uint64_t limit;
    FileError::Kind kind;
  } refused[] = {
      {dir.path(), 100, FileError::Kind::NotRegular},
      {dir / "absent.txt", 100, FileError::Kind::NotFound},
      {dir / "nowhere" / "absent.txt", 100, FileError::Kind::NotFound},
      {taken, 3, FileError::Kind::TooLarge},
  };
  for (const auto& c : refused) {
    auto opened = open_outside_file(c.path, c.limit);
    ASSERT_FALSE(opened.ok()) << c.path;
    EXPECT_EQ(opened.kind(), c.kind) << c.path << ": " << opened.error().message;
  }
}

TEST(WindowsFiles, WhatTheProgramCreatesIsTheUsersAlone) {
  test_support::ScratchDir dir("murmex_private");
  const fs::path folder = dir / "data" / "inner";
  ASSERT_TRUE(create_private_folders(folder, dir / "data").ok());
  ASSERT_TRUE(write_new_file(folder / "new.txt", "x").ok());
  ASSERT_TRUE(write_file_atomically(folder / "atomic.json", "{}").ok());
  ASSERT_TRUE(prepare_private_database(folder / "history.db").ok());
  auto output = create_output_file(folder / "recording.wav");
  ASSERT_TRUE(output.ok());
  ASSERT_TRUE((*output)->close().ok());
  test_support::expect_users_alone(
      {dir / "data", folder},
      {folder / "new.txt", folder / "atomic.json", folder / "history.db", folder / "recording.wav"});
}

}  // namespace
}  // namespace murmex::platform
