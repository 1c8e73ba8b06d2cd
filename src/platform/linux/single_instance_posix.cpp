#include "platform/linux/single_instance_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <utility>

#include <fmt/core.h>

#include "common/log.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/linux/linux_platform.h"

namespace murmex::platform::linux_desktop {
namespace {

namespace fs = std::filesystem;
using posix::errno_text;
using posix::FileDescriptor;

constexpr std::size_t kHeaderSize = kHandOverHeaderSize;
constexpr unsigned char kAcknowledged = kHandOverTaken;
constexpr const char* kSingleInstanceLogTarget = "murmex_app_lib::platform";

// Like posix::write_all, but a peer that went away is an error here, not a
// SIGPIPE that would end the program.
bool send_all(int fd, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t sent = ::send(fd, bytes, size, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

// A folder fit to hold the socket: a real folder (not a link to one), the
// user's own, closed to everyone else.
Status check_private_folder(const fs::path& folder) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return posix::errno_error("cannot inspect", folder);
  if (S_ISLNK(info.st_mode)) return make_error("{} is a link, not a folder", folder.string());
  if (!S_ISDIR(info.st_mode)) return make_error("{} is not a folder", folder.string());
  if (info.st_uid != ::geteuid()) {
    return make_error("{} belongs to another user (uid {})", folder.string(), info.st_uid);
  }
  if ((info.st_mode & 077) != 0) {
    return make_error("{} is open to other users (mode {:o})", folder.string(), info.st_mode & 0777);
  }
  return {};
}

Result<sockaddr_un> socket_address(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.size() >= sizeof address.sun_path) {
    return make_error("the instance socket path {} is too long for a socket", text);
  }
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

Result<PeerCredentials> peer_of(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
    return make_error("cannot learn who is at the other end of the instance socket: {}", errno_text(errno));
  }
  return PeerCredentials{credentials.pid, credentials.uid, credentials.gid};
}

// A stalled running instance must not hold up a second launch for long: it
// waits for the answer.
void set_timeouts(int fd, int seconds) {
  timeval limit{seconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// Hands the launch to the instance at the other end of `fd` and waits for it
// to take it.
Status hand_over(int fd, const fs::path& path, const std::vector<std::string>& args, const fs::path& working_dir) {
  auto peer = peer_of(fd);
  if (!peer) return std::move(peer).take_error();
  if (!may_hand_over(*peer, ::geteuid())) {
    return make_error("the instance socket {} is held by another user (uid {})", path.string(), peer->uid);
  }
  std::string message = encode_hand_over(args, working_dir);
  if (message.size() - kHeaderSize > kMaxHandOverBytes) {
    return make_error("the command line is too long to hand to the running instance ({} bytes)", message.size());
  }
  set_timeouts(fd, 5);
  if (!send_all(fd, message.data(), message.size())) {
    return make_error("cannot hand the launch to the running instance: {}", errno_text(errno));
  }
  unsigned char answer = 0;
  if (!posix::read_all(fd, &answer, 1) || answer != kAcknowledged) {
    return make_error("the running instance did not take the launch");
  }
  return {};
}

}  // namespace

bool may_hand_over(const PeerCredentials& peer, uid_t own_uid) { return peer.uid == own_uid; }

Result<fs::path> instance_socket_path(const Environment& env, std::string_view identifier) {
  auto name = identifier_folder(identifier);
  if (!name) return name;
  const std::string file = name->native() + ".instance";
  if (auto runtime = env.get("XDG_RUNTIME_DIR"); runtime && fs::path(*runtime).is_absolute()) {
    if (auto usable = check_private_folder(*runtime)) return fs::path(*runtime) / file;
    else LOG_WARN(kSingleInstanceLogTarget, "Not using the runtime folder for the instance socket: {}", usable.error());
  }
  // Short and on a local file system, but a name anyone could take first.
  const fs::path shared = fs::path("/tmp") / fmt::format("{}-{}", name->native(), ::geteuid());
  Status usable;
  if (::mkdir(shared.c_str(), 0700) == 0) usable = posix::set_mode(shared, -1, 0700);
  else if (errno != EEXIST) usable = posix::errno_error("cannot create", shared);
  if (usable) usable = check_private_folder(shared);
  if (usable) return shared / file;

  // Nobody else can place anything in the user's own cache folder.
  auto own = [&]() -> Result<fs::path> {
    auto cache = xdg_base(env, "XDG_CACHE_HOME", ".cache");
    if (!cache) return cache;
    const fs::path folder = *cache / *name;
    if (auto made = create_private_folders(folder); !made) return std::move(made).take_error();
    if (auto checked = check_private_folder(folder); !checked) return std::move(checked).take_error();
    fs::path socket = folder / file;
    if (socket.native().size() >= sizeof(sockaddr_un::sun_path)) {
      return make_error("{} is too long a path for a socket", socket.string());
    }
    return socket;
  }();
  if (!own) {
    return make_error("no folder can hold the instance socket: {}; and {}", usable.error(), own.error());
  }
  LOG_WARN(kSingleInstanceLogTarget, "Not using {} for the instance socket ({}); using {} instead", shared.string(),
           usable.error(), own->parent_path().string());
  return own;
}

SocketSingleInstance::SocketSingleInstance(std::string identifier, std::shared_ptr<const Environment> env,
                                           std::shared_ptr<EventLoop> loop, ListenerLimits limits)
    : identifier_(std::move(identifier)), env_(std::move(env)), loop_(std::move(loop)), limits_(limits) {
  limits_.max_connections = std::max<std::size_t>(limits_.max_connections, 1);
}

SocketSingleInstance::~SocketSingleInstance() { stop_listening(); }

void SocketSingleInstance::stop_listening() {
  if (!thread_.joinable()) return;
  const char stop = 0;
  (void)posix::write_all(wake_write_.get(), &stop, 1);
  (void)thread_.join();
  // Only our own socket goes: after a crash a newer instance may own the name.
  struct stat info {};
  if (::lstat(socket_path_.c_str(), &info) == 0 && info.st_dev == socket_device_ && info.st_ino == socket_inode_) {
    ::unlink(socket_path_.c_str());
  }
  listener_ = FileDescriptor();
  wake_read_ = FileDescriptor();
  wake_write_ = FileDescriptor();
}

Result<bool> SocketSingleInstance::take_claim(const std::vector<std::string>* args, const fs::path& working_dir) {
  auto path = instance_socket_path(*env_, identifier_);
  if (!path) return std::move(path).take_error();
  auto address = socket_address(*path);
  if (!address) return std::move(address).take_error();

  FileDescriptor peer;
  {
    // Taking over a stale socket is remove-then-bind; without the lock two
    // launches could each remove the other's fresh socket and both listen.
    auto lock = FileLock::acquire(path->native() + ".lock");
    if (!lock) return std::move(lock).take_error();
    FileDescriptor probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!probe) return make_error("cannot create a socket: {}", errno_text(errno));
    if (::connect(probe.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) {
      peer = std::move(probe);
    } else if (errno == ECONNREFUSED || errno == ENOENT) {
      // Nobody listens: what is there was left by an instance that ended
      // without removing it.
      if (errno == ECONNREFUSED && ::unlink(path->c_str()) != 0 && errno != ENOENT) {
        return posix::errno_error("cannot remove the stale instance socket", *path);
      }
      // Non-blocking: a launch that gives up between the wake-up and accept()
      // must not leave the listener waiting there.
      FileDescriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
      if (!listener) return make_error("cannot create a socket: {}", errno_text(errno));
      if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        return posix::errno_error("cannot bind the instance socket", *path);
      }
      struct stat info {};
      if (::chmod(path->c_str(), 0600) != 0 || ::lstat(path->c_str(), &info) != 0) {
        int error = errno;
        ::unlink(path->c_str());
        return make_error("cannot secure the instance socket {}: {}", path->string(), errno_text(error));
      }
      if (::listen(listener.get(), 16) != 0) {
        int error = errno;
        ::unlink(path->c_str());
        return make_error("cannot listen on the instance socket {}: {}", path->string(), errno_text(error));
      }
      int wake[2];
      if (::pipe2(wake, O_CLOEXEC) != 0) {
        int error = errno;
        ::unlink(path->c_str());
        return make_error("cannot create a pipe: {}", errno_text(error));
      }
      wake_read_ = FileDescriptor(wake[0]);
      wake_write_ = FileDescriptor(wake[1]);
      listener_ = std::move(listener);
      socket_path_ = *path;
      socket_device_ = info.st_dev;
      socket_inode_ = info.st_ino;
      auto thread = spawn_named("single-instance", [this] { listen_loop(); });
      if (!thread) {
        ::unlink(path->c_str());
        listener_ = FileDescriptor();
        return std::move(thread).take_error();
      }
      thread_ = std::move(*thread);
      return true;
    } else {
      return posix::errno_error("cannot reach the instance socket", *path);
    }
  }
  // Taking a released claim back hands nothing over: the launch it would
  // hand was this process's own.
  if (!args) return false;
  if (auto handed = hand_over(peer.get(), *path, *args, working_dir); !handed) return std::move(handed).take_error();
  return false;
}

namespace {

using LaunchClock = std::chrono::steady_clock;

// An accepted connection whose launch message is still arriving.
struct ArrivingLaunch {
  FileDescriptor fd;
  pid_t pid = 0;
  LaunchClock::time_point deadline;
  std::string bytes;  // header included
};

enum class Arrival { Waiting, Whole, Dropped };

// Takes what `connection` has sent so far without waiting for more.
Arrival take_arrived_bytes(ArrivingLaunch& connection) {
  while (true) {
    std::size_t wanted = kHeaderSize - std::min(connection.bytes.size(), kHeaderSize);
    if (wanted == 0) {
      // The header was read and checked when it came in.
      const std::size_t whole = kHeaderSize + *read_hand_over_header(connection.bytes);
      if (connection.bytes.size() == whole) return Arrival::Whole;
      wanted = whole - connection.bytes.size();
    }
    char buffer[64 * 1024];
    const ssize_t got = ::recv(connection.fd.get(), buffer, std::min(wanted, sizeof buffer), MSG_DONTWAIT);
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return Arrival::Waiting;
      LOG_WARN(kSingleInstanceLogTarget, "Dropped a second launch from process {}: {}", connection.pid,
               errno_text(errno));
      return Arrival::Dropped;
    }
    const bool had_header = connection.bytes.size() >= kHeaderSize;
    if (got == 0) {
      if (had_header) {
        LOG_WARN(kSingleInstanceLogTarget, "Dropped a second launch from process {}: the message ended early",
                 connection.pid);
      } else {
        LOG_WARN(kSingleInstanceLogTarget, "Dropped a second launch from process {}: not a launch message",
                 connection.pid);
      }
      return Arrival::Dropped;
    }
    connection.bytes.append(buffer, static_cast<std::size_t>(got));
    if (!had_header && connection.bytes.size() == kHeaderSize) {
      if (auto header = read_hand_over_header(connection.bytes); !header) {
        LOG_WARN(kSingleInstanceLogTarget, "Dropped a second launch from process {}: {}", connection.pid,
                 header.error());
        return Arrival::Dropped;
      }
    }
  }
}

// Milliseconds until the earliest deadline, rounded up; -1 (no limit) when
// nothing is waiting.
int launch_poll_timeout(const std::deque<ArrivingLaunch>& connections, LaunchClock::time_point now) {
  if (connections.empty()) return -1;
  LaunchClock::time_point earliest = connections.front().deadline;
  for (const auto& connection : connections) earliest = std::min(earliest, connection.deadline);
  if (earliest <= now) return 0;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(earliest - now).count();
  return static_cast<int>(std::min<decltype(left)>(left, 60'000));
}

}  // namespace

void SocketSingleInstance::listen_loop() {
  // Oldest first: connections are taken in the order they came.
  std::deque<ArrivingLaunch> connections;
  std::vector<pollfd> watched;
  while (true) {
    watched.assign({{listener_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}});
    for (const auto& connection : connections) watched.push_back({connection.fd.get(), POLLIN, 0});
    if (::poll(watched.data(), watched.size(), launch_poll_timeout(connections, LaunchClock::now())) < 0) {
      if (errno == EINTR) continue;
      LOG_ERROR(kSingleInstanceLogTarget, "The instance socket stopped listening: {}", errno_text(errno));
      return;
    }
    if (watched[1].revents != 0) return;

    // Those that sent something first, then the newcomer: every connection
    // gets its turn in each round, however many there are.
    std::size_t index = 2;
    for (auto it = connections.begin(); it != connections.end(); ++index) {
      Arrival progress = watched[index].revents != 0 ? take_arrived_bytes(*it) : Arrival::Waiting;
      if (progress == Arrival::Whole) {
        if (deliver(std::string_view(it->bytes).substr(kHeaderSize), it->pid)) {
          (void)send_all(it->fd.get(), &kAcknowledged, 1);
        }
      }
      it = progress == Arrival::Waiting ? std::next(it) : connections.erase(it);
    }

    if ((watched[0].revents & POLLIN) != 0) {
      FileDescriptor accepted(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      // None: the peer gave up before it was taken.
      if (accepted) {
        auto peer = peer_of(accepted.get());
        if (!peer) {
          LOG_WARN(kSingleInstanceLogTarget, "Refused a second launch: {}", peer.error());
        } else if (!may_hand_over(*peer, ::geteuid())) {
          LOG_WARN(kSingleInstanceLogTarget, "Refused a second launch from another user (uid {}, process {})",
                   peer->uid, peer->pid);
        } else {
          if (connections.size() >= limits_.max_connections) {
            LOG_WARN(kSingleInstanceLogTarget,
                     "Dropped a second launch from process {}: it had waited longest of {} connections",
                     connections.front().pid, connections.size());
            connections.pop_front();
          }
          connections.push_back({std::move(accepted), peer->pid, LaunchClock::now() + limits_.connection_time, {}});
        }
      }
    }

    const auto now = LaunchClock::now();
    std::erase_if(connections, [&](const ArrivingLaunch& connection) {
      if (connection.deadline > now) return false;
      LOG_WARN(kSingleInstanceLogTarget, "Dropped a second launch from process {}: no whole message within {} ms",
               connection.pid, limits_.connection_time.count());
      return true;
    });
  }
}

bool SocketSingleInstance::deliver(std::string_view payload, pid_t pid) {
  auto launch = decode_hand_over_payload(payload);
  if (!launch) {
    LOG_WARN(kSingleInstanceLogTarget, "Dropped a second launch from process {}: malformed message", pid);
    return false;
  }
  auto posted = loop_->post([callback = second_launch(), launch = std::move(*launch)]() mutable {
    if (callback) callback(std::move(launch.args), std::move(launch.working_dir));
  });
  if (!posted) {
    LOG_WARN(kSingleInstanceLogTarget, "A second launch could not be passed on: {}", posted.error());
    return false;
  }
  return true;
}

}  // namespace murmex::platform::linux_desktop
