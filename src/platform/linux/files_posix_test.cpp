// Reading outside files without blocking or overreading, the modes of what the
// program creates or takes over (also on a file system that keeps none), and
// renames that never replace anything.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <span>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/sqlite.h"
#include "common/testing/log_capture.h"
#include "common/testing/private_files.h"
#include "common/testing/test_files.h"
#include "platform/atomic_file.h"
#include "platform/file_io.h"
#include "platform/file_lock.h"
#include "platform/testing/mode_change_fault.h"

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

using test_support::make_fifo;
using test_support::read_file;
using Umask = test_support::ScopedUmask;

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

TEST(PrivateFiles, ExistingFoldersAreTakenOverFromTheOwnedFolderDownOnly) {
  test_support::ScratchDir dir("murmex_private");
  Umask usual(022);
  const fs::path home = dir / "home";
  const fs::path data = home / "data";
  const fs::path shared = home / "shared";
  for (const auto& folder : {home, data, data / "recordings", data / "models", shared, shared / "cache"}) {
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms(0755));
  }
  fs::permissions(data / "models", fs::perms(0750));
  fs::create_directory_symlink(shared / "cache", data / "linked");

  struct Case {
    fs::path folder;
    fs::path owned_from;
  };
  const Case cases[] = {
      {data / "recordings", data},
      {data / "models", {}},                    // the folder alone
      {data / "linked", {}},                    // a link: what it names
      {data / "new" / "deeper", data / "new"},  // missing ones are made private
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder.string());
    auto made = create_private_folders(c.folder, c.owned_from);
    ASSERT_TRUE(made.ok()) << made.error();
    EXPECT_EQ(test_support::permission_bits(c.folder), "0700");
  }
  EXPECT_EQ(mode_of(shared / "cache"), 0700u);
  EXPECT_EQ(mode_of(data / "new"), 0700u);
  EXPECT_EQ(mode_of(data), 0700u);
  EXPECT_EQ(mode_of(home), 0755u) << "above the owned folder: not the program's";
  EXPECT_EQ(mode_of(shared), 0755u);

  // Only access of others is taken away; the owner's own bits stay as they are.
  fs::create_directory(dir / "read-only");
  fs::permissions(dir / "read-only", fs::perms(0555));
  ASSERT_TRUE(create_private_folders(dir / "read-only").ok());
  EXPECT_EQ(mode_of(dir / "read-only"), 0500u);

  EXPECT_FALSE(create_private_folders(data / "recordings", shared).ok()) << "not a folder above it";
}

TEST(PrivateFiles, DatabasesAndTheFilesSqliteKeepsBesideThemAreTheUsersAlone) {
  test_support::ScratchDir dir("murmex_private");
  Umask usual(022);
  // Left open to others by an earlier release, with a journal of a run that crashed.
  const fs::path old_db = dir / "old.db";
  write_file(old_db, "");
  write_file(dir / "old.db-journal", "");
  write_file(dir / "old.db-wal", "");
  for (const char* name : {"old.db", "old.db-journal", "old.db-wal"}) fs::permissions(dir / name, fs::perms(0644));
  ASSERT_TRUE(prepare_private_database(old_db).ok());
  for (const char* name : {"old.db", "old.db-journal", "old.db-wal"}) EXPECT_EQ(mode_of(dir / name), 0600u) << name;
  EXPECT_FALSE(fs::exists(dir / "old.db-shm")) << "nothing is made beside it";

  // What SQLite makes later takes the database file's mode, whatever the umask.
  const std::pair<const char*, std::vector<const char*>> journal_modes[] = {{"DELETE", {"-journal"}},
                                                                             {"WAL", {"-shm", "-wal"}}};
  for (const auto& [journal_mode, suffixes] : journal_modes) {
    SCOPED_TRACE(journal_mode);
    const fs::path db_path = dir / fmt::format("{}.db", journal_mode);
    ASSERT_TRUE(prepare_private_database(db_path).ok());
    EXPECT_EQ(mode_of(db_path), 0600u);
    auto db = sqlite::Connection::open(db_path).value();
    ASSERT_TRUE(db.exec(fmt::format("PRAGMA journal_mode = {}; CREATE TABLE t (x)", journal_mode)));
    auto tx = sqlite::Transaction::begin(db, sqlite::TransactionKind::Immediate);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(db.exec("INSERT INTO t VALUES ('clinical text')"));
    std::vector<std::string> beside;
    const std::string prefix = db_path.filename().string();
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(prefix + "-"))
        beside.push_back(fmt::format("{} {:o}", name.substr(prefix.size()), mode_of(entry.path())));
    }
    std::sort(beside.begin(), beside.end());
    std::vector<std::string> expected;
    for (const char* suffix : suffixes) expected.push_back(fmt::format("{} 600", suffix));
    EXPECT_EQ(beside, expected);
    ASSERT_TRUE(tx->commit());
  }

  fs::create_directory(dir / "folder.db");
  EXPECT_FALSE(prepare_private_database(dir / "folder.db").ok());
  ASSERT_TRUE(make_fifo(dir / "pipe.db"));
  EXPECT_FALSE(prepare_private_database(dir / "pipe.db").ok());
  EXPECT_FALSE(prepare_private_database(dir / "missing" / "x.db").ok()) << "the folder must exist";
}

TEST(PrivateFiles, AnotherUserIsRefusedWhatTheProgramMakes) {
  test_support::ScratchDir dir("murmex_private");
  Umask usual(022);
  const fs::path data = dir / "data";
  ASSERT_TRUE(create_private_folders(data / "recordings", data).ok());
  ASSERT_TRUE(write_file_atomically(data / "settings_store.json", "{}").ok());
  ASSERT_TRUE(prepare_private_database(data / "history.db").ok());
  // Each is tried on its own: a file open to all shows also inside a private folder.
  write_file(data / "open.txt", "x");
  auto open = test_support::open_to_another_user(
      {data, data / "recordings", data / "settings_store.json", data / "history.db", data / "open.txt"});
  if (!open) GTEST_SKIP() << open.error();
  EXPECT_THAT(*open, testing::ElementsAre((data / "open.txt").string() + ": opened"));
}

TEST(PrivateFiles, ResumedAndCopiedFilesAreTheUsersAlone) {
  test_support::ScratchDir dir("murmex_private");
  Umask open_to_all(0);
  // A download resumes through the file opened at its end.
  auto append = [](const fs::path& path, std::string_view bytes) {
    auto file = open_output_file_at_end(path);
    ASSERT_TRUE(file.ok()) << file.error();
    ASSERT_TRUE((*file)->write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
    ASSERT_TRUE((*file)->close());
  };
  append(dir / "fresh.partial", "new");
  EXPECT_EQ(read_file(dir / "fresh.partial"), "new");
  // Left open by an earlier release: resumed, and no longer open to others.
  write_file(dir / "old.partial", "ab");
  fs::permissions(dir / "old.partial", fs::perms(0644));
  append(dir / "old.partial", "c");
  EXPECT_EQ(read_file(dir / "old.partial"), "abc");

  // A shipped file may be executable, set-user-id, and readable by all.
  write_file(dir / "shipped", "model");
  fs::permissions(dir / "shipped", fs::perms(04755));
  ASSERT_TRUE(copy_to_new_file(dir / "shipped", dir / "copy").ok());
  EXPECT_EQ(read_file(dir / "copy"), "model");
  for (const char* name : {"fresh.partial", "old.partial", "copy"}) EXPECT_EQ(mode_of(dir / name), 0600u) << name;

  EXPECT_FALSE(copy_to_new_file(dir / "missing", dir / "from-missing").ok());
  EXPECT_FALSE(fs::exists(dir / "from-missing"));
  fs::create_directory(dir / "folder");
  ASSERT_TRUE(make_fifo(dir / "pipe"));
  for (const char* name : {"folder", "pipe"}) EXPECT_FALSE(open_output_file_at_end(dir / name).ok()) << name;
}

// FAT or exFAT on a portable drive refuses every change of permission bits;
// the program must still run from it.
TEST(PrivateFiles, AFileSystemWithoutPermissionBitsIsUsedAsItIsWithAWarning) {
  struct Case {
    int error;
    bool used;
  };
  for (const Case c : {Case{EPERM, true}, Case{EOPNOTSUPP, true}, Case{EROFS, true}, Case{EACCES, false},
                       Case{EIO, false}}) {
    SCOPED_TRACE(std::strerror(c.error));
    test_support::ScratchDir dir("murmex_fat");
    Umask usual(022);
    const fs::path data = dir / "data";
    fs::create_directory(data);
    fs::permissions(data, fs::perms(0755));
    for (const char* name : {"history.db", "model.partial"}) write_file(data / name, "");
    log::ScopedCapture log(log::Level::Warn);
    test_support::ScopedModeChangeFault fault(c.error);
    for (int run = 0; run < 2; ++run) {
      EXPECT_EQ(create_private_folders(data / "recordings", data).ok(), c.used);
      EXPECT_EQ(prepare_private_database(data / "history.db").ok(), c.used);
      EXPECT_EQ(open_output_file_at_end(data / "model.partial").ok(), c.used);
    }
    if (!c.used) continue;
    EXPECT_EQ(mode_of(data), 0755u);
    std::vector<std::string> warned;
    for (const auto& record : log->records()) warned.push_back(record.message);
    for (const char* name : {"", "recordings", "history.db", "model.partial"}) {
      const std::string path = name[0] == 0 ? data.string() : (data / name).string();
      EXPECT_EQ(std::count_if(warned.begin(), warned.end(),
                              [&](const std::string& m) { return m.find("Cannot make " + path + " private") == 0; }),
                1)
          << path;
    }
    EXPECT_THAT(warned, testing::Each(testing::HasSubstr(std::strerror(c.error))));
  }
}

TEST(PrivateFiles, AnotherUsersFileThatRefusesTheChangeIsStillAnError) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  test_support::ScratchDir dir("murmex_fat");
  Umask usual(022);
  write_file(dir / "theirs.db", "");
  ASSERT_EQ(::chown((dir / "theirs.db").c_str(), 65534, 65534), 0);
  test_support::ScopedModeChangeFault fault(EPERM);
  EXPECT_FALSE(prepare_private_database(dir / "theirs.db").ok());
}

TEST(PrivateFiles, NewFilesAndRenamesNeverReplaceAnything) {
  test_support::ScratchDir dir("murmex_private");
  write_file(dir / "taken", "original");
  write_file(dir / "source", "copied");
  fs::create_symlink(dir / "elsewhere", dir / "link");
  for (const char* name : {"taken", "link"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(write_new_file(dir / name, "new").ok());
    EXPECT_FALSE(create_new_file(dir / name).ok());
    EXPECT_FALSE(copy_to_new_file(dir / "source", dir / name).ok());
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
