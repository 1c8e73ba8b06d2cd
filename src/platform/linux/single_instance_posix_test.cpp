#include "platform/linux/single_instance_posix.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "common/testing/log_capture.h"
#include "platform/linux_session_services.h"
#include "platform/sim/sim_platform.h"
#include "platform/sim/sim_shell.h"

namespace murmex::platform::linux_desktop {
namespace {

namespace fs = std::filesystem;

// "first", "handed over" or the error's text, so a failure shows why.
std::string claim_outcome(const Result<bool>& claimed) {
  if (!claimed) return claimed.error();
  return *claimed ? "first" : "handed over";
}

struct ReceivedLaunch {
  std::vector<std::string> args;
  fs::path working_dir;
};

// Whether the instance has closed our end's peer, waited for with a limit
// only a hang reaches. Bytes it never read make the close a reset.
bool closed_by_instance(const posix::FileDescriptor& fd) {
  pollfd watched{fd.get(), POLLIN, 0};
  if (::poll(&watched, 1, 30'000) != 1) return false;
  char byte = 0;
  const ssize_t got = ::recv(fd.get(), &byte, 1, MSG_DONTWAIT);
  return got == 0 || (got < 0 && errno == ECONNRESET);
}

// Whether the instance still holds the connection: nothing to read, no close.
bool still_open(const posix::FileDescriptor& fd) {
  pollfd watched{fd.get(), POLLIN, 0};
  return ::poll(&watched, 1, 0) == 0;
}

// A runtime folder of the test's own with a short name: a socket path must
// fit in a little over a hundred bytes, which the named scratch folders exceed.
class ShortRuntimeFolder {
 public:
  ShortRuntimeFolder() {
    char name[] = "/tmp/mxsi.XXXXXX";
    path_ = ::mkdtemp(name) ? fs::path(name) : fs::path();
  }
  ~ShortRuntimeFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  ShortRuntimeFolder(const ShortRuntimeFolder&) = delete;
  ShortRuntimeFolder& operator=(const ShortRuntimeFolder&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(std::string_view name) const { return path_ / name; }

 private:
  fs::path path_;
};

// A private runtime folder and a main thread played by the test.
class SingleInstanceTest : public ::testing::Test {
 protected:
  SingleInstanceTest() {
    EXPECT_FALSE(runtime_.path().empty());
    env_->set_env({{"XDG_RUNTIME_DIR", runtime_.path().string()}});
  }

  std::unique_ptr<SocketSingleInstance> instance(ListenerLimits limits = {}) {
    return std::make_unique<SocketSingleInstance>("com.example.test", env_, loop_, limits);
  }
  SingleInstance::SecondLaunch recorder() {
    return [this](std::vector<std::string> args, fs::path dir) { received_.push_back({std::move(args), dir}); };
  }
  fs::path socket_path() const { return runtime_ / "com.example.test.instance"; }

  // A client of our own, connected and saying nothing yet.
  posix::FileDescriptor connect_raw() const {
    posix::FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket_path().c_str());
    EXPECT_EQ(::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    return fd;
  }
  // Connects and sends `bytes`; whether the instance acknowledged.
  bool send_raw(std::string_view bytes) const {
    posix::FileDescriptor fd = connect_raw();
    ::send(fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    ::shutdown(fd.get(), SHUT_WR);
    unsigned char answer = 0;
    return ::read(fd.get(), &answer, 1) == 1;
  }

  ShortRuntimeFolder runtime_;
  std::shared_ptr<sim::SimDesktop> env_ = std::make_shared<sim::SimDesktop>();
  std::shared_ptr<sim::SimDesktopShell> loop_ = std::make_shared<sim::SimDesktopShell>();
  std::vector<ReceivedLaunch> received_;
};

TEST_F(SingleInstanceTest, SecondClaimHandsItsCommandLineToTheFirstOnTheMainThread) {
  auto first = instance();
  ASSERT_EQ(claim_outcome(first->claim({"/opt/prog"}, "/", recorder())), "first");
  const std::vector<std::string> args{"/opt/prog", "--toggle-transcription", "", "mit Leerzeichen \xC3\xA4"};
  auto second = instance();
  auto second_claim = second->claim(args, "/home/u/some folder", [](auto, auto) { ADD_FAILURE(); });
  EXPECT_EQ(claim_outcome(second_claim), "handed over");

  // Nothing runs until the main thread takes its posted work.
  EXPECT_TRUE(received_.empty());
  EXPECT_EQ(loop_->run_posted(), 1u);
  ASSERT_EQ(received_.size(), 1u);
  EXPECT_EQ(received_[0].args, args);
  EXPECT_EQ(received_[0].working_dir, fs::path("/home/u/some folder"));

  struct stat info {};
  ASSERT_EQ(::lstat(socket_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  first.reset();
  EXPECT_FALSE(fs::exists(socket_path())) << "the instance removes its socket when it ends";
}

// A restart lets go of the claim so the instance it starts becomes the
// running one; a restart that failed takes it back, unless a launch took it.
TEST_F(SingleInstanceTest, AReleasedClaimGoesToTheNextLaunchOrComesBack) {
  {
    auto old = instance();
    ASSERT_EQ(claim_outcome(old->claim({"/opt/prog"}, "/", recorder())), "first");
    old->release();
    EXPECT_FALSE(fs::exists(socket_path()));
    auto restarted = instance();
    EXPECT_EQ(claim_outcome(restarted->claim({"/opt/prog"}, "/", [](auto, auto) {})), "first");
    EXPECT_EQ(claim_outcome(old->resume()), "handed over") << "the new instance keeps the claim";
    old.reset();
    EXPECT_TRUE(fs::exists(socket_path())) << "the old instance leaves the new one's socket alone";
  }
  {
    auto old = instance();
    ASSERT_EQ(claim_outcome(old->claim({"/opt/prog"}, "/", recorder())), "first");
    old->release();
    EXPECT_EQ(claim_outcome(old->resume()), "first");
    EXPECT_EQ(claim_outcome(old->resume()), "first") << "nothing to take back twice";
    EXPECT_EQ(claim_outcome(instance()->claim({"/opt/prog", "--toggle-transcription"}, "/", {})), "handed over");
    loop_->run_posted();
    ASSERT_EQ(received_.size(), 1u);
    EXPECT_EQ(received_[0].args, (std::vector<std::string>{"/opt/prog", "--toggle-transcription"}));
  }
}

TEST_F(SingleInstanceTest, SocketLeftByAnEndedInstanceIsTakenOver) {
  {
    posix::FileDescriptor dead(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket_path().c_str());
    ASSERT_EQ(::bind(dead.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  }
  ASSERT_TRUE(fs::exists(socket_path()));
  auto first = instance();
  EXPECT_EQ(claim_outcome(first->claim({"/opt/prog"}, "/", recorder())), "first");
  EXPECT_EQ(claim_outcome(instance()->claim({"/opt/prog", "--cancel"}, "/", {})), "handed over");
  loop_->run_posted();
  ASSERT_EQ(received_.size(), 1u);
}

TEST_F(SingleInstanceTest, BrokenOrOversizedMessagesAreDroppedAndTheListenerGoesOn) {
  auto first = instance();
  ASSERT_EQ(claim_outcome(first->claim({"/opt/prog"}, "/", recorder())), "first");
  const std::string valid = encode_hand_over({"/opt/prog", "x"}, "/");
  std::string oversized = valid.substr(0, 4);
  const std::uint32_t too_long = kMaxHandOverBytes + 1;
  for (int shift = 0; shift < 32; shift += 8) oversized += static_cast<char>((too_long >> shift) & 0xFF);
  std::string overlong_count = valid;
  overlong_count[8] = '\x7F';  // claims far more arguments than the payload holds
  std::string trailing = valid + "junk";
  trailing[4] = static_cast<char>(trailing[4] + 4);  // length covers the junk, which no field claims
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"oversized", oversized},
      {"wrong magic", "XXXX" + valid.substr(4)},
      {"cut short", valid.substr(0, valid.size() - 1)},
      {"argument count beyond the payload", overlong_count},
      {"bytes after the working folder", trailing},
  };
  log::ScopedCapture logs(log::Level::Warn);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    logs->clear();
    EXPECT_FALSE(send_raw(c.bytes));
    EXPECT_EQ(logs->starting_with("Dropped a second launch").size(), 1u);
  }
  EXPECT_EQ(loop_->posted(), 0u);
  EXPECT_TRUE(send_raw(valid));
  loop_->run_posted();
  ASSERT_EQ(received_.size(), 1u);
  EXPECT_EQ(received_[0].args, (std::vector<std::string>{"/opt/prog", "x"}));
}

TEST_F(SingleInstanceTest, LaunchesOfAnotherUserAreRefused) {
  const uid_t own = ::geteuid();
  EXPECT_TRUE(may_hand_over({1, own, 1}, own));
  EXPECT_FALSE(may_hand_over({1, own + 1, 1}, own));
  EXPECT_FALSE(may_hand_over({1, 0, 0}, 1000)) << "not even root hands a launch to a user's instance";

  // The listener itself: a child process that gives up root for another
  // account and connects through folders opened up for it.
  if (own != 0) GTEST_SKIP() << "a connection from another user needs root to switch accounts";
  auto first = instance();
  ASSERT_EQ(claim_outcome(first->claim({"/opt/prog"}, "/", recorder())), "first");
  fs::permissions(runtime_.path(), fs::perms::others_exec, fs::perm_options::add);
  fs::permissions(socket_path(), fs::perms::all, fs::perm_options::replace);
  const std::string message = encode_hand_over({"/opt/prog", "--cancel"}, "/");
  log::ScopedCapture logs(log::Level::Warn);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only system calls from here on: the parent's other threads are gone.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket_path().c_str());
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) ::_exit(4);
    ::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
    unsigned char answer = 0;
    ::_exit(::read(fd, &answer, 1) == 1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << "1: refused; 0: acknowledged; 3, 4: the child could not get through";
  EXPECT_EQ(logs->starting_with("Refused a second launch from another user (uid 65534").size(), 1u);
  EXPECT_EQ(loop_->posted(), 0u);
}

TEST_F(SingleInstanceTest, RacingLaunchesEndWithOneRunningInstance) {
  constexpr int kLaunches = 6;
  std::vector<std::unique_ptr<SocketSingleInstance>> instances;
  for (int i = 0; i < kLaunches; ++i) instances.push_back(instance());
  std::vector<Result<bool>> outcomes(kLaunches, Result<bool>(false));
  std::vector<Thread> threads;
  for (int i = 0; i < kLaunches; ++i) {
    auto thread = spawn_named("launch", [&, i] {
      outcomes[i] = instances[i]->claim({"/opt/prog", std::to_string(i)}, "/", [](auto, auto) {});
    });
    ASSERT_TRUE(thread);
    threads.push_back(std::move(*thread));
  }
  for (auto& thread : threads) ASSERT_TRUE(thread.join());
  int first = 0;
  for (const auto& outcome : outcomes) {
    ASSERT_TRUE(outcome) << outcome.error();
    first += *outcome ? 1 : 0;
  }
  EXPECT_EQ(first, 1);
  EXPECT_EQ(loop_->posted(), static_cast<std::size_t>(kLaunches - 1));
}

TEST_F(SingleInstanceTest, FolderOpenToOthersIsNotUsedForTheSocket) {
  fs::permissions(runtime_.path(), fs::perms::group_read | fs::perms::group_exec, fs::perm_options::add);
  auto path = instance_socket_path(*env_, "com.example.test");
  ASSERT_TRUE(path) << path.error();
  EXPECT_NE(path->parent_path(), runtime_.path());
  struct stat info {};
  ASSERT_EQ(::lstat(path->parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, ::geteuid());
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  fs::remove_all(path->parent_path());
}

// Connections of the user's that send nothing, or a byte now and then, wait
// beside real launches instead of ahead of them.
TEST_F(SingleInstanceTest, IdleAndTricklingConnectionsDoNotHoldUpALaunch) {
  auto first = instance({.connection_time = std::chrono::minutes(5)});
  ASSERT_EQ(claim_outcome(first->claim({"/opt/prog"}, "/", recorder())), "first");
  std::vector<posix::FileDescriptor> idle;
  for (int i = 0; i < 24; ++i) idle.push_back(connect_raw());
  const std::string trickled = encode_hand_over({"/opt/prog", "--cancel"}, "/");
  posix::FileDescriptor trickling = connect_raw();
  std::size_t sent = 0;
  const auto trickle = [&] { EXPECT_EQ(::send(trickling.get(), trickled.data() + sent++, 1, MSG_NOSIGNAL), 1); };
  trickle();
  trickle();

  const std::vector<std::string> toggle{"/opt/prog", "--toggle-transcription"};
  EXPECT_EQ(claim_outcome(instance()->claim(toggle, "/", {})), "handed over");
  trickle();
  const std::vector<std::string> link{"/opt/prog", "murmex://pack?id=3"};
  EXPECT_EQ(claim_outcome(instance()->claim(link, "/", {})), "handed over");
  loop_->run_posted();
  ASSERT_EQ(received_.size(), 2u);
  EXPECT_EQ(received_[0].args, toggle);
  EXPECT_EQ(received_[1].args, link);

  // The trickle, waited for all along, is a launch too once it is whole.
  while (sent < trickled.size()) trickle();
  unsigned char answer = 0;
  EXPECT_TRUE(posix::read_all(trickling.get(), &answer, 1));
  loop_->run_posted();
  ASSERT_EQ(received_.size(), 3u);
  EXPECT_EQ(received_[2].args, (std::vector<std::string>{"/opt/prog", "--cancel"}));
  for (const auto& fd : idle) EXPECT_TRUE(still_open(fd));
}

// Connections that never send a whole launch are let go: beyond the cap the
// one that waited longest, and each once its time is up.
TEST_F(SingleInstanceTest, ConnectionsThatNeverFinishAreLetGo) {
  log::ScopedCapture logs(log::Level::Warn);
  {
    auto first = instance({.max_connections = 4, .connection_time = std::chrono::minutes(5)});
    ASSERT_EQ(claim_outcome(first->claim({"/opt/prog"}, "/", recorder())), "first");
    std::vector<posix::FileDescriptor> waiting;
    for (int i = 0; i < 7; ++i) waiting.push_back(connect_raw());
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(closed_by_instance(waiting[i])) << i;
    EXPECT_EQ(claim_outcome(instance()->claim({"/opt/prog", "--cancel"}, "/", {})), "handed over");
    EXPECT_TRUE(closed_by_instance(waiting[3])) << "the launch took the place of the longest waiting";
    for (int i = 4; i < 7; ++i) EXPECT_TRUE(still_open(waiting[i])) << i;
    EXPECT_EQ(logs->starting_with("Dropped a second launch").size(), 4u);
    loop_->run_posted();
    EXPECT_EQ(received_.size(), 1u);
  }
  logs->clear();
  {
    auto first = instance({.connection_time = std::chrono::milliseconds(50)});
    ASSERT_EQ(claim_outcome(first->claim({"/opt/prog"}, "/", recorder())), "first");
    posix::FileDescriptor trickling = connect_raw();
    ASSERT_EQ(::send(trickling.get(), "M", 1, MSG_NOSIGNAL), 1);
    EXPECT_TRUE(closed_by_instance(trickling));
    EXPECT_EQ(logs->starting_with("Dropped a second launch from process").size(), 1u);
    EXPECT_EQ(logs->count(fmt::format("Dropped a second launch from process {}: no whole message within 50 ms",
                                      ::getpid())),
              1u);
  }
}

// Without a runtime folder the socket goes to a folder of the user's in /tmp,
// a name anyone can take first. One found there that is not the user's own
// and private is never used: the socket moves to the user's cache folder, and
// the log names the folder passed over and what is wrong with it.
TEST_F(SingleInstanceTest, AFolderTakenFirstInTheTemporaryFolderIsPassedOver) {
  const std::string identifier = fmt::format("com.example.squat{}", ::getpid());
  const fs::path squatted = fs::path("/tmp") / fmt::format("{}-{}", identifier, ::geteuid());
  // Gone again however the test ends.
  struct Removed {
    fs::path path;
    ~Removed() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } removed{squatted};
  ShortRuntimeFolder cache;
  ShortRuntimeFolder elsewhere;
  struct Case {
    const char* name;
    std::function<bool()> squat;  // false: cannot be set up here
    std::string why;
  };
  const Case cases[] = {
      {"another user's folder",
       [&] { return fs::create_directory(squatted) && ::chown(squatted.c_str(), 65534, 65534) == 0; },
       "belongs to another user (uid 65534)"},
      {"a folder open to everyone",
       [&] {
         fs::create_directory(squatted);
         fs::permissions(squatted, fs::perms::all);
         return true;
       },
       "is open to other users (mode 777)"},
      {"a link to a folder elsewhere",
       [&] {
         fs::create_directory_symlink(elsewhere.path(), squatted);
         return true;
       },
       "is a link, not a folder"},
  };
  const auto instance_of = [&] { return std::make_unique<SocketSingleInstance>(identifier, env_, loop_); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(squatted);
    if (!c.squat()) {
      std::printf("[ SKIPPED  ] %s: cannot be made here (not root?)\n", c.name);
      continue;
    }
    const std::string problem = squatted.string() + " " + c.why;
    env_->set_env({{"XDG_CACHE_HOME", cache.path().string()}});
    log::ScopedCapture logs(log::Level::Warn);
    received_.clear();
    auto running = instance_of();
    ASSERT_EQ(claim_outcome(running->claim({"/opt/prog"}, "/", recorder())), "first");
    EXPECT_TRUE(fs::is_socket(cache / identifier / (identifier + ".instance")));
    EXPECT_EQ(logs->count(fmt::format("Not using {} for the instance socket ({}); using {} instead", squatted.string(),
                                      problem, (cache / identifier).string())),
              1u);
    EXPECT_EQ(claim_outcome(instance_of()->claim({"/opt/prog", "--cancel"}, "/", {})), "handed over");
    loop_->run_posted();
    EXPECT_EQ(received_.size(), 1u);
    EXPECT_TRUE(fs::is_empty(squatted)) << "nothing is placed in the folder passed over";

    // With no folder of the user's to go to, the error says what was passed over.
    env_->set_env({});
    auto nowhere = instance_socket_path(*env_, identifier);
    ASSERT_FALSE(nowhere);
    EXPECT_NE(nowhere.error().find(problem), std::string::npos) << nowhere.error();
  }
}

// A second launch's links come with its command line to the launch callback
// alone, which decides whether they are links at all; the deep links hand on
// nothing of it, so a link is taken up once.
TEST_F(SingleInstanceTest, SecondLaunchLinksReachOnlyTheLaunchCallback) {
  Platform platform = sim::make_platform(env_);
  const auto session = [&](std::vector<std::string> argv) {
    return make_linux_session_services(platform, "com.example.test", {"murmex"}, std::move(argv), loop_);
  };
  auto running = session({"/opt/prog"});

  std::vector<std::string> seen;
  running.deep_links->on_open_urls([&](std::vector<std::string> urls) { seen.push_back("links " + urls.at(0)); });
  auto claimed = running.single_instance->claim({"/opt/prog"}, "/", [&](std::vector<std::string> args, fs::path) {
    seen.push_back("launch " + args.back());
  });
  EXPECT_EQ(claim_outcome(claimed), "first");
  for (const auto& args : {std::vector<std::string>{"/opt/prog", "murmex://pack?id=3"},
                           std::vector<std::string>{"/opt/prog", "--toggle-transcription", "murmex://pack?id=4"}}) {
    auto second = session(args);
    EXPECT_EQ(second.deep_links->launch_urls().value(), std::vector<std::string>{args.back()});
    EXPECT_EQ(claim_outcome(second.single_instance->claim(args, "/", {})), "handed over");
    EXPECT_EQ(loop_->run_posted(), 1u) << args.back();
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"launch murmex://pack?id=3", "launch murmex://pack?id=4"}));
}

}  // namespace
}  // namespace murmex::platform::linux_desktop
