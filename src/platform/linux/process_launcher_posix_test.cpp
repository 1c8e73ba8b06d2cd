#include "platform/linux/process_launcher_posix.h"

#include <poll.h>
#include <signal.h>
#include <sys/pidfd.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "common/clock.h"
#include "common/testing/test_files.h"
#include "platform/linux/posix_io.h"

namespace murmex::platform::linux_desktop {
namespace {

TEST(PosixProcessLauncher, StartsSystemProgramsOnlyAndRefusesWhatIsNotAUri) {
  PosixProcessLauncher launcher;
  EXPECT_TRUE(launcher.spawn_system_program("true", {"an argument", ""}).ok());

  auto missing = launcher.spawn_system_program("murmex-no-such-program", {});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "murmex-no-such-program: No such file or directory");
  for (const char* name : {"./true", "/usr/bin/true", "..", ""}) {
    EXPECT_FALSE(launcher.spawn_system_program(name, {}).ok()) << name;
  }
  // Refused before anything is started: an option or a path is no URI.
  for (const char* text : {"--help", "/etc/passwd", "notes.txt"}) {
    auto refused = launcher.open_uri(text);
    ASSERT_FALSE(refused.ok()) << text;
    EXPECT_EQ(refused.error(), std::string("Refusing to open something that is not a URI: ") + text);
  }
}

}  // namespace
}  // namespace murmex::platform::linux_desktop

namespace murmex::platform::linux_desktop {
namespace {

// A script run directly (its own #! line picks the interpreter; we never ask
// a shell to read a command line).
std::filesystem::path write_script(const test_support::ScratchDir& dir, const char* name, const char* body) {
  auto path = dir.path() / name;
  {
    std::ofstream out(path);
    out << "#!/bin/sh\n" << body;
  }
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

TEST(PosixProcessLauncher, RunsAProgramWithOneArgumentAndCollectsBothOutputs) {
  test_support::ScratchDir dir("murmex-run");
  PosixProcessLauncher launcher;
  // The argument arrives as one word, untouched by any shell: quotes, $, ; and
  // a line break included. Both outputs carry far more than a pipe buffer, so a
  // runner that read one output to its end first would block forever; each is
  // kept up to the cap.
  auto script = write_script(dir, "echo.sh",
                             "printf '%s' \"$1\"\n"
                             "head -c 300000 /dev/zero >&2\n"
                             "head -c 300000 /dev/zero\n"
                             "exit 3\n");
  std::string argument = "it's \"$HOME\"; rm -rf /\nsecond line";
  auto run = launcher.run_program(script, {argument}, std::chrono::seconds(20));
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run->exit_code, 3);
  EXPECT_FALSE(run->timed_out);
  EXPECT_EQ(run->standard_output.substr(0, argument.size()), argument);
  EXPECT_EQ(run->standard_output.size(), kMaxKeptProgramOutput);
  EXPECT_EQ(run->standard_error.size(), kMaxKeptProgramOutput);

  auto relative = launcher.run_program("echo.sh", {}, std::chrono::seconds(1));
  ASSERT_FALSE(relative.ok());
  EXPECT_EQ(relative.error(), "Refusing to run a program given by a relative path: echo.sh");
  auto missing = launcher.run_program(dir.path() / "missing", {}, std::chrono::seconds(1));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory");
}

TEST(PosixProcessLauncher, TheLimitCoversTheWholeRunAndTheProgramsOwnExitEndsIt) {
  using std::chrono::milliseconds;
  struct Case {
    const char* name;
    const char* body;
    milliseconds limit;
    std::optional<int> exit_code;  // none: stopped at the limit
    std::string output_start;
    std::size_t output_size;
    milliseconds ends_within;
  };
  const Case cases[] = {
      {"runs past the limit", "echo started\nexec sleep 30\n", milliseconds(300), std::nullopt, "started\n", 8,
       milliseconds(5000)},
      // Nothing left to read, but the program has not ended: the wait for it
      // is limited as well.
      {"closes its outputs and sleeps", "echo started\nexec >&- 2>&-\nsleep 30\n", milliseconds(300), std::nullopt,
       "started\n", 8, milliseconds(5000)},
      // Its child keeps both outputs open beyond the limit; the program's own
      // exit status decides.
      {"exits at once, leaving a child behind", "sleep 5 &\necho done\nexit 0\n", milliseconds(3000), 0, "done\n", 5,
       milliseconds(2500)},
      {"writes far more than is kept", "head -c 50000000 /dev/zero\nexit 4\n", milliseconds(60000), 4,
       std::string(16, '\0'), kMaxKeptProgramOutput, milliseconds(30000)},
  };
  test_support::ScratchDir dir("murmex-run");
  PosixProcessLauncher launcher;
  auto clock = system_clock();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto script = write_script(dir, "run.sh", c.body);
    const auto started = clock->now();
    auto run = launcher.run_program(script, {}, c.limit);
    const auto took = clock->now() - started;
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_EQ(run->exit_code, c.exit_code);
    EXPECT_EQ(run->timed_out, !c.exit_code.has_value());
    EXPECT_EQ(run->standard_output.size(), c.output_size);
    EXPECT_EQ(run->standard_output.substr(0, c.output_start.size()), c.output_start);
    EXPECT_LT(took, c.ends_within);
  }
}

TEST(PosixProcessLauncher, StartsAProgramByItsFullPathWithoutWaiting) {
  test_support::ScratchDir dir("murmex-run");
  PosixProcessLauncher launcher;
  auto script = write_script(dir, "args.sh", "printf '%s|' \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0.ran\"\n");
  ASSERT_TRUE(launcher.start_program(script, {"one two", ""}).ok());
  const auto marker = dir.path() / "args.sh.ran";
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!std::filesystem::exists(marker) && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(test_support::read_file(marker), "one two||");

  const std::pair<std::filesystem::path, std::vector<std::string>> refused[] = {
      {"args.sh", {}},
      {script, {std::string("cut\0short", 9)}},
  };
  for (const auto& [program, args] : refused) EXPECT_FALSE(launcher.start_program(program, args).ok()) << program;
  auto missing = launcher.start_program(dir.path() / "missing", {});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), (dir.path() / "missing").string() + ": No such file or directory");
}

TEST(PosixProcessLauncher, RefusesAnArgumentHoldingANulBeforeStartingAnything) {
  test_support::ScratchDir dir("murmex-run");
  PosixProcessLauncher launcher;
  auto script = write_script(dir, "mark.sh", "touch \"$0.ran\"\n");
  auto run = launcher.run_program(script, {"whole", std::string("cut\0short", 9)}, std::chrono::seconds(10));
  ASSERT_FALSE(run.ok());
  EXPECT_EQ(run.error(), "Refusing to run a program with a NUL character in argument 2: it would arrive cut short there");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "mark.sh.ran"));
}

}  // namespace
}  // namespace murmex::platform::linux_desktop

namespace murmex::platform::linux_desktop {
namespace {

// The children of this process that still exist, zombies included.
std::vector<pid_t> child_processes() {
  std::vector<pid_t> children;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "children");
    for (pid_t pid = 0; in >> pid;) children.push_back(pid);
  }
  return children;
}

// A started program that nobody waits for is collected by the launcher's one
// reaper, which the launcher's end stops instead of leaving it behind.
TEST(PosixProcessLauncher, ProgramsNobodyWaitsForAreCollectedAndTheReaperEndsWithTheLauncher) {
  const auto before = child_processes();
  std::vector<posix::FileDescriptor> exits;
  {
    PosixProcessLauncher launcher;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(launcher.spawn_system_program("sleep", {"0.05"}).ok());
    // A program may already be collected between the listing and its pidfd
    // (the reaper is quick and the programs short): that one is gone for good.
    std::size_t collected = 0;
    for (pid_t pid : child_processes()) {
      if (std::find(before.begin(), before.end(), pid) != before.end()) continue;
      const int fd = ::pidfd_open(pid, 0);
      if (fd >= 0) {
        exits.emplace_back(fd);
      } else if (errno == ESRCH) {
        ++collected;
      }
    }
    ASSERT_EQ(exits.size() + collected, 3u);
    // Every program has ended; whether its exit was collected already or not, the
    // launcher's end leaves none behind.
    for (const auto& exited : exits) {
      pollfd watched{exited.get(), POLLIN, 0};
      ASSERT_EQ(::poll(&watched, 1, 10'000), 1);
    }
    // A program still running does not hold the launcher's end.
    ASSERT_TRUE(launcher.spawn_system_program("sleep", {"30"}).ok());
  }
  for (const auto& exited : exits) {
    siginfo_t info{};
    EXPECT_EQ(::waitid(P_PIDFD, exited.get(), &info, WEXITED | WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
  }
  auto after = child_processes();
  std::erase_if(after, [&](pid_t pid) { return std::find(before.begin(), before.end(), pid) != before.end(); });
  ASSERT_EQ(after.size(), 1u);  // the long one, left to run
  ::kill(after[0], SIGKILL);
  ::waitpid(after[0], nullptr, 0);
}

}  // namespace
}  // namespace murmex::platform::linux_desktop
