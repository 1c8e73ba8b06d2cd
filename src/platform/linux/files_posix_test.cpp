// Reading outside files without blocking or overreading, the modes of what the
// program creates, and renames that never replace anything.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>

#include <gtest/gtest.h>

#include "common/testing/test_files.h"
#include "platform/atomic_file.h"
#include "platform/file_lock.h"

namespace murmex::platform {
namespace {

namespace fs = std::filesystem;
using Kind = FileError::Kind;

unsigned mode_of(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return 0xFFFF;
  return info.st_mode & 0777;
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

using test_support::read_file;

// Sets the process's umask for the guard's lifetime.
class Umask {
 public:
  explicit Umask(mode_t mask) : saved_(::umask(mask)) {}
  ~Umask() { ::umask(saved_); }

 private:
  mode_t saved_;
};

TEST(OutsideFile, ReadsRegularFilesWithinTheLimitOnly) {
  test_support::ScratchDir dir("murmex_outside");
  constexpr std::uint64_t kLimit = 16;
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    std::optional<Kind> failure;  // none: read, giving `bytes`
    std::string bytes;
  };
  std::vector<Case> cases = {
      {"missing", [](const fs::path&) {}, Kind::NotFound, ""},
      {"dangling link", [&](const fs::path& p) { fs::create_symlink(dir.path() / "nowhere", p); }, Kind::NotFound, ""},
      {"folder", [](const fs::path& p) { fs::create_directory(p); }, Kind::NotRegular, ""},
      {"pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, Kind::NotRegular, ""},
      {"device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, Kind::NotRegular, ""},
      {"link to itself", [](const fs::path& p) { fs::create_symlink(p, p); }, Kind::Failed, ""},
      {"one byte over", [](const fs::path& p) { write_file(p, std::string(kLimit + 1, 'x')); }, Kind::TooLarge, ""},
      {"huge and sparse", [](const fs::path& p) { write_file(p, ""); fs::resize_file(p, 1ull << 40); }, Kind::TooLarge, ""},
      {"at the limit", [](const fs::path& p) { write_file(p, std::string(kLimit, 'x')); }, std::nullopt,
       std::string(kLimit, 'x')},
      {"empty", [](const fs::path& p) { write_file(p, ""); }, std::nullopt, ""},
      {"link to a file", [&](const fs::path& p) {
         write_file(dir.path() / "target", "{}");
         fs::create_symlink(dir.path() / "target", p);
       }, std::nullopt, "{}"},
  };
  if (::geteuid() != 0) {  // permissions do not stop the superuser
    cases.push_back({"no permission", [](const fs::path& p) {
                       write_file(p, "{}");
                       fs::permissions(p, fs::perms::none);
                     }, Kind::Failed, ""});
  }
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path path = dir.path() / ("case" + std::to_string(n++));
    c.make(path);
    auto reading = std::async(std::launch::async, [&] { return read_outside_file(path, kLimit); });
    if (reading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "blocked";
      ::close(::open(path.c_str(), O_WRONLY | O_NONBLOCK));  // lets a blocked open of a pipe return
    }
    auto result = reading.get();
    if (c.failure) {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.kind(), *c.failure) << result.error().message;
      EXPECT_NE(result.error().message.find(path.string()), std::string::npos) << result.error().message;
    } else {
      ASSERT_TRUE(result.ok()) << result.error().message;
      EXPECT_EQ(result.value(), c.bytes);
    }
  }
}

TEST(OutsideFile, OpenedStreamReadsAndSeeksNormally) {
  test_support::ScratchDir dir("murmex_outside");
  write_file(dir / "a.wav", "RIFF1234WAVE");
  auto file = open_outside_file(dir / "a.wav", 1024);
  ASSERT_TRUE(file.ok()) << file.error().message;
  EXPECT_EQ(file->size, 12u);
  ASSERT_EQ(std::fseek(file->stream.get(), 8, SEEK_SET), 0);
  char tag[5] = {};
  ASSERT_EQ(std::fread(tag, 1, 4, file->stream.get()), 4u);
  EXPECT_STREQ(tag, "WAVE");
}

TEST(PrivateFiles, CreatedFoldersAndFilesAreTheUsersAlone) {
  test_support::ScratchDir dir("murmex_private");
  Umask open_to_all(0);  // the modes must not depend on the user's umask
  const fs::path existing = dir / "existing";
  fs::create_directory(existing);
  fs::permissions(existing, fs::perms(0755));

  const fs::path store = existing / "data" / "com.murmex.app" / "settings_store.json";
  ASSERT_TRUE(write_file_atomically(store, "{}").ok());
  EXPECT_EQ(mode_of(existing), 0755u) << "an existing folder keeps its mode";
  EXPECT_EQ(mode_of(existing / "data"), 0700u);
  EXPECT_EQ(mode_of(store.parent_path()), 0700u);
  EXPECT_EQ(mode_of(store), 0600u);
  ASSERT_TRUE(write_file_atomically(store, "{\"a\":1}").ok());
  EXPECT_EQ(mode_of(store), 0600u);

  const fs::path backup = dir / "new" / "settings_store.unreadable-1.json";
  ASSERT_TRUE(write_new_file(backup, "kept").ok());
  EXPECT_EQ(mode_of(backup), 0600u);
  EXPECT_EQ(mode_of(backup.parent_path()), 0700u);

  auto recording = create_new_file(dir / "recording.wav");
  ASSERT_TRUE(recording.ok()) << recording.error();
  EXPECT_EQ(mode_of(dir / "recording.wav"), 0600u);

  auto lock = FileLock::acquire(dir / ".settings_store.json.lock");
  ASSERT_TRUE(lock.ok()) << lock.error();
  EXPECT_EQ(mode_of(dir / ".settings_store.json.lock"), 0600u);

  const fs::path blocked = dir / "a-file" / "sub";
  write_file(dir / "a-file", "x");
  EXPECT_FALSE(create_private_folders(blocked).ok());
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  EXPECT_FALSE(create_private_folders(dir / "dangling").ok());
}

TEST(PrivateFiles, NewFilesAndRenamesNeverReplaceAnything) {
  test_support::ScratchDir dir("murmex_private");
  write_file(dir / "taken", "original");
  fs::create_symlink(dir / "elsewhere", dir / "link");
  for (const char* name : {"taken", "link"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(write_new_file(dir / name, "new").ok());
    EXPECT_FALSE(create_new_file(dir / name).ok());
  }
  EXPECT_EQ(read_file(dir / "taken"), "original");
  EXPECT_FALSE(fs::exists(dir / "elsewhere"));

  write_file(dir / "from", "moved");
  EXPECT_FALSE(rename_without_replacing(dir / "from", dir / "taken").ok());
  EXPECT_EQ(read_file(dir / "taken"), "original");
  ASSERT_TRUE(rename_without_replacing(dir / "from", dir / "free").ok());
  EXPECT_EQ(read_file(dir / "free"), "moved");
  EXPECT_FALSE(fs::exists(dir / "from"));
}

}  // namespace
}  // namespace murmex::platform
