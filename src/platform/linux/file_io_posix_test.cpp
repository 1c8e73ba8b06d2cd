// Output files are created private to the user, replace what was there and
// are written where they are sought to.
#include "platform/file_io.h"

#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "common/testing/test_files.h"

namespace murmex::platform {
namespace {

namespace fs = std::filesystem;

void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(OutputFile, CreatesPrivateFilesReplacesOldOnesAndWritesWhereItSeeks) {
  test_support::ScratchDir dir("murmex_output_file");
  const fs::path path = dir / "out.bin";
  write_text(path, "old contents that are longer");
  {
    auto file = create_output_file(path);
    ASSERT_TRUE(file.ok()) << file.error();
    const std::uint8_t bytes[] = {'a', 'b', 'c', 'd'};
    ASSERT_TRUE((*file)->write(bytes).ok());
    ASSERT_TRUE((*file)->seek(1).ok());
    ASSERT_TRUE((*file)->write(std::span(bytes).first(1)).ok());
    ASSERT_TRUE((*file)->close().ok());
    ASSERT_TRUE((*file)->close().ok());
    EXPECT_FALSE((*file)->write(bytes).ok());
  }
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "aacd");

  auto created = create_output_file(dir / "new.bin");
  ASSERT_TRUE(created.ok());
  struct stat info {};
  ASSERT_EQ(::stat((dir / "new.bin").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  auto missing = create_output_file(dir / "no-such-folder" / "x.wav");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory");
  EXPECT_FALSE(fs::exists(dir / "no-such-folder"));
}

TEST(OutputFile, OpenedAtItsEndKeepsWhatIsThereAndCreatesPrivately) {
  test_support::ScratchDir dir("murmex_output_file");
  const fs::path kept = dir / "kept.bin";
  write_text(kept, "prefix-");
  const fs::path fresh = dir / "fresh.bin";
  for (const fs::path& path : {kept, fresh}) {
    auto file = open_output_file_at_end(path);
    ASSERT_TRUE(file.ok()) << file.error();
    const std::uint8_t bytes[] = {'t', 'a', 'i', 'l'};
    ASSERT_TRUE((*file)->write(bytes).ok());
    ASSERT_TRUE((*file)->close().ok());
  }
  std::ifstream in(kept, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "prefix-tail");
  struct stat info {};
  ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_size, 4);

  auto missing = open_output_file_at_end(dir / "no-such-folder" / "x.bin");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory");
}

}  // namespace
}  // namespace murmex::platform
