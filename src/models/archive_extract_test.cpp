// Unpacking archives into a folder: ordinary members, hostile members that
// must never land outside the folder, and broken data.
#include "models/archive_extract.h"

#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/testing/tar_builder.h"
#include "common/testing/test_files.h"

namespace murmex::archive {
namespace {

namespace fs = std::filesystem;
using test_support::ScratchDir;
using test_support::TarBuilder;
using ::testing::HasSubstr;

// Every path below `root`, relative, in sorted order, with "/" after folders
// and "@" after links.
std::vector<std::string> tree(const fs::path& root) {
  std::vector<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string name = it->path().lexically_relative(root).generic_string();
    if (it->is_symlink()) {
      name += "@";
    } else if (it->is_directory()) {
      name += "/";
    }
    out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

class ArchiveExtractTest : public ::testing::Test {
 protected:
  // The folder the archive goes into sits inside a parent, so that anything
  // written beside it (outside) is seen too.
  void SetUp() override { fs::create_directories(dest()); }
  fs::path dest() const { return scratch.path() / "dest"; }
  Result<ExtractReport> unpack(const TarBuilder& builder) {
    return extract_tar_gz_bytes(builder.gzip_tar(), dest());
  }
  ScratchDir scratch{"murmex-archive"};
};

TEST_F(ArchiveExtractTest, UnpacksFilesFoldersAndLinksInside) {
  auto report = unpack(TarBuilder()
                           .folder("model/")
                           .file("model/encoder.onnx", "weights")
                           .file("./model/sub/vocab.txt", "a\nb\n")
                           .file("model//tokens.txt", "")
                           .symlink("model/latest", "encoder.onnx")
                           .symlink("model/sub/up", "../encoder.onnx")
                           .hardlink("model/copy.onnx", "model/encoder.onnx"));
  ASSERT_TRUE(report.ok()) << report.error();
  // Where the system makes no symbolic links, the one that leads down is a
  // copy of its file.
  const char* latest = test_support::makes_symlinks(scratch.path()) ? "model/latest@" : "model/latest";
  EXPECT_EQ(tree(dest()), (std::vector<std::string>{"model/", "model/copy.onnx", "model/encoder.onnx", latest,
                                                    "model/sub/", "model/sub/vocab.txt", "model/tokens.txt"}));
  EXPECT_EQ(test_support::read_file(dest() / "model/sub/vocab.txt"), "a\nb\n");
  EXPECT_EQ(test_support::read_file(dest() / "model/latest"), "weights");
  EXPECT_EQ(test_support::read_file(dest() / "model/copy.onnx"), "weights");
  EXPECT_EQ(report->files, 3u);
  EXPECT_EQ(report->links, 2u);
  ASSERT_EQ(report->skipped.size(), 1u);  // the link that climbs with ".."
  EXPECT_THAT(report->skipped[0], HasSubstr("model/sub/up"));
}

TEST_F(ArchiveExtractTest, HostileMembersNeverLandOutside) {
  const fs::path outside = scratch.path() / "outside";
  fs::create_directories(outside);
  struct Case {
    const char* name;
    TarBuilder archive;
  };
  const std::string escape = (outside / "pwned").string();
  std::vector<Case> cases = {
      {"climbing path", TarBuilder().file("../outside/pwned", "x")},
      {"climbing inside a path", TarBuilder().file("a/../../outside/pwned", "x")},
      {"absolute path", TarBuilder().file(escape, "x")},
      {"backslash climb", TarBuilder().file("..\\outside\\pwned", "x")},
      {"drive path", TarBuilder().file("C:/outside/pwned", "x")},
      {"link to an absolute folder, then a write through it",
       TarBuilder().symlink("out", outside.string()).file("out/pwned", "x")},
      {"link that climbs, then a write through it", TarBuilder().symlink("out", "../outside").file("out/pwned", "x")},
      {"inside link, then a write through it", TarBuilder().folder("real/").symlink("alias", "real").file("alias/pwned", "x")},
      {"link chain that climbs later",
       TarBuilder().symlink("g", "d/e/f/../../..").folder("d/e/").symlink("d/e/f", ".").file("g/outside/pwned", "x")},
      {"hard link to a file outside", TarBuilder().hardlink("h", escape)},
      {"hard link climbing", TarBuilder().hardlink("h", "../outside/pwned")},
      {"character device", TarBuilder().char_device("dev")},
      {"fifo", TarBuilder().fifo("pipe")},
  };
  for (auto& c : cases) {
    fs::remove_all(dest());
    fs::create_directories(dest());
    std::ofstream(outside / "keep") << "kept";
    auto report = unpack(c.archive);
    ASSERT_TRUE(report.ok()) << c.name << ": " << report.error();
    EXPECT_FALSE(report->skipped.empty()) << c.name;
    EXPECT_EQ(tree(outside), std::vector<std::string>{"keep"}) << c.name;
    EXPECT_EQ(test_support::read_file(outside / "keep"), "kept") << c.name;
    for (const auto& entry : fs::recursive_directory_iterator(dest())) {
      if (entry.is_symlink()) {
        // Only links that lead down from their own folder are ever made.
        const fs::path target = fs::read_symlink(entry.path());
        EXPECT_FALSE(target.is_absolute()) << c.name << ": " << entry.path();
        for (const auto& part : target) EXPECT_NE(part, "..") << c.name << ": " << entry.path();
      }
      EXPECT_FALSE(entry.is_character_file() || entry.is_fifo()) << c.name;
    }
  }
}

TEST_F(ArchiveExtractTest, ALaterMemberReplacesAnEarlierOne) {
  auto report = unpack(TarBuilder().file("a", "first").symlink("b", "a").file("b", "second"));
  ASSERT_TRUE(report.ok()) << report.error();
  EXPECT_FALSE(fs::is_symlink(dest() / "b"));
  EXPECT_EQ(test_support::read_file(dest() / "b"), "second");
  EXPECT_EQ(test_support::read_file(dest() / "a"), "first");
}

TEST_F(ArchiveExtractTest, BrokenDataFailsWithTheReadersText) {
  const std::string good = TarBuilder().file("model/a.bin", std::string(200'000, 'z')).gzip_tar();
  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"not gzip at all", "plain text, not an archive"},
      {"empty", ""},
      {"cut in the middle", good.substr(0, good.size() / 2)},
  };
  for (const auto& c : cases) {
    auto report = extract_tar_gz_bytes(c.bytes, dest());
    ASSERT_FALSE(report.ok()) << c.name;
    EXPECT_FALSE(report.error().empty()) << c.name;
  }
}

TEST_F(ArchiveExtractTest, ReadsFromAFileAndCanBeCancelled) {
  const fs::path archive = scratch.path() / "model.tar.gz";
  std::ofstream(archive, std::ios::binary) << TarBuilder().file("m/x", "payload").gzip_tar();
  auto report = extract_tar_gz(archive, dest());
  ASSERT_TRUE(report.ok()) << report.error();
  EXPECT_EQ(test_support::read_file(dest() / "m/x"), "payload");

  CancelToken cancel;
  cancel.cancel();
  auto cancelled = extract_tar_gz(archive, dest(), &cancel);
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.error(), "extraction cancelled");
  EXPECT_FALSE(extract_tar_gz(scratch.path() / "missing.tar.gz", dest()).ok());
}

// Limits hold at their exact values: the last byte or entry allowed passes,
// one more fails (skipped members count as entries too).
TEST_F(ArchiveExtractTest, UnpackingStopsAtItsLimits) {
  const fs::path archive = scratch.path() / "model.tar.gz";
  std::ofstream(archive, std::ios::binary)
      << TarBuilder().folder("m/").file("m/a", std::string(600, 'a')).file("m/b", std::string(500, 'b')).fifo("m/p")
             .gzip_tar();
  struct Case {
    ExtractLimits limits;
    std::string error;  // empty: unpacks
  };
  const std::vector<Case> cases = {
      {{.max_bytes = 1100}, ""},
      {{.max_bytes = 1099}, "the archive unpacks to more than 1099 bytes"},
      {{.max_entries = 4}, ""},
      {{.max_entries = 3}, "the archive holds more than 3 entries"},
  };
  for (const auto& c : cases) {
    fs::remove_all(dest());
    fs::create_directories(dest());
    auto report = extract_tar_gz(archive, dest(), nullptr, c.limits);
    if (c.error.empty()) {
      ASSERT_TRUE(report.ok()) << report.error();
      EXPECT_EQ(test_support::read_file(dest() / "m/b"), std::string(500, 'b'));
    } else {
      ASSERT_FALSE(report.ok()) << c.error;
      EXPECT_EQ(report.error(), c.error);
    }
  }
}

TEST(ArchivePaths, ConfinedComponents) {
  struct Case {
    const char* path;
    std::vector<std::string> parts;  // empty: refused
  };
  const std::vector<Case> cases = {
      {"a/b/c", {"a", "b", "c"}},
      {"./a//b/", {"a", "b"}},
      {"a\\b", {"a", "b"}},
      {"a..b/c", {"a..b", "c"}},
      {"..", {}},
      {"a/../b", {}},
      {"/etc/passwd", {}},
      {"\\x", {}},
      {"C:x", {}},
      {"", {}},
      {"./", {}},
  };
  for (const auto& c : cases) {
    auto parts = confined_components(c.path);
    if (c.parts.empty()) {
      EXPECT_FALSE(parts.ok()) << c.path;
    } else {
      ASSERT_TRUE(parts.ok()) << c.path << ": " << parts.error();
      EXPECT_EQ(*parts, c.parts) << c.path;
    }
  }
}

}  // namespace
}  // namespace murmex::archive
