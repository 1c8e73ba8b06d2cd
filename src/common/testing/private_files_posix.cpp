#include "common/testing/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace murmex::test_support {
namespace fs = std::filesystem;

ScopedUmask::ScopedUmask(mode_t mask) : saved_(::umask(mask)) {}
ScopedUmask::~ScopedUmask() { ::umask(saved_); }

std::string permission_bits(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return "missing";
  return fmt::format("{:04o}", info.st_mode & 07777);
}

namespace {

constexpr int kNobody = 65534;

// Descriptors closed when the check ends, whichever way.
struct Descriptors {
  std::vector<int> fds;
  ~Descriptors() {
    for (int fd : fds) ::close(fd);
  }
};

std::string error_text(int error) { return std::system_category().message(error); }

// Runs in the child of a process that may have other threads: raw system
// calls only, no allocation, no locks, no sanitizer or libc wrappers that take
// them. Writes one errno per link (0 when it opened) to `out`.
[[noreturn]] void reopen_as_nobody(int out, const std::vector<const char*>& links, const std::vector<int>& flags) {
  if (::syscall(SYS_setgroups, 0, nullptr) != 0 || ::syscall(SYS_setresgid, kNobody, kNobody, kNobody) != 0 ||
      ::syscall(SYS_setresuid, kNobody, kNobody, kNobody) != 0) {
    ::syscall(SYS_exit_group, 2);
  }
  for (std::size_t i = 0; i < links.size(); ++i) {
    const long fd = ::syscall(SYS_openat, AT_FDCWD, links[i], flags[i] | O_CLOEXEC);
    const int result = fd >= 0 ? 0 : errno;
    if (fd >= 0) ::syscall(SYS_close, fd);
    if (::syscall(SYS_write, out, &result, sizeof result) != static_cast<long>(sizeof result))
      ::syscall(SYS_exit_group, 3);
  }
  ::syscall(SYS_exit_group, 0);
  __builtin_unreachable();
}

}  // namespace

Result<std::vector<std::string>> open_to_another_user(const std::vector<fs::path>& paths) {
  if (::geteuid() != 0) return Error{"only root can act as another user"};
  // The child reopens each path through /proc/self/fd, which checks the
  // file's own permissions and not those of the folders above it, so a file
  // open to all inside a private folder still shows. The root folder, which
  // anyone may list, comes first to show that this way of checking works.
  std::vector<fs::path> checked{"/"};
  checked.insert(checked.end(), paths.begin(), paths.end());
  Descriptors held;
  std::vector<std::string> links;
  std::vector<int> flags;
  for (const auto& path : checked) {
    const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) return make_error("cannot open {}: {}", path.string(), error_text(errno));
    held.fds.push_back(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) return make_error("cannot inspect {}: {}", path.string(), error_text(errno));
    flags.push_back(S_ISDIR(info.st_mode) ? O_RDONLY | O_DIRECTORY : O_RDONLY | O_NONBLOCK | O_NOCTTY);
    links.push_back(fmt::format("/proc/self/fd/{}", fd));
  }
  std::vector<const char*> link_names;
  for (const auto& link : links) link_names.push_back(link.c_str());

  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return make_error("pipe failed: {}", error_text(errno));
  const pid_t pid = ::fork();
  if (pid == 0) reopen_as_nobody(pipe_fds[1], link_names, flags);
  ::close(pipe_fds[1]);
  if (pid < 0) {
    ::close(pipe_fds[0]);
    return make_error("fork failed: {}", error_text(errno));
  }
  std::vector<int> results(checked.size(), -1);
  auto* bytes = reinterpret_cast<char*>(results.data());
  std::size_t want = results.size() * sizeof(int), got = 0;
  while (got < want) {
    const ssize_t n = ::read(pipe_fds[0], bytes + got, want - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(pipe_fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || got != want)
    return make_error("the check as user {} did not run to its end (status {})", kNobody, status);
  if (results[0] != 0) return make_error("user {} cannot even list /: {}", kNobody, error_text(results[0]));

  std::vector<std::string> open;
  for (std::size_t i = 1; i < checked.size(); ++i) {
    if (results[i] == EACCES) continue;
    open.push_back(fmt::format("{}: {}", checked[i].string(), results[i] == 0 ? "opened" : error_text(results[i])));
  }
  return open;
}

void expect_private(const std::vector<fs::path>& folders, const std::vector<fs::path>& files) {
  for (const auto& folder : folders) EXPECT_EQ(permission_bits(folder), "0700") << folder;
  for (const auto& file : files) EXPECT_EQ(permission_bits(file), "0600") << file;
}

void expect_users_alone(const std::vector<fs::path>& folders, const std::vector<fs::path>& files) {
  expect_private(folders, files);
  std::vector<fs::path> all = folders;
  all.insert(all.end(), files.begin(), files.end());
  auto open = open_to_another_user(all);
  if (!open) GTEST_SKIP() << "Not read back as another user: " << open.error();
  std::string reached;
  for (const auto& line : *open) reached += "\n  " + line;
  EXPECT_TRUE(open->empty()) << "another user reached:" << reached;
}

}  // namespace murmex::test_support
