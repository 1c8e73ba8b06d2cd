// One running instance per user: the first launch listens on a Unix-domain
// socket in the user's runtime folder; a later launch connects and hands over
// its command line and working folder, which reach the running instance's
// main thread. Only the same user can hand a launch over: the folder is the
// user's alone and the listener checks the peer's credentials besides. The
// listener takes many connections at once, so no connection that sends
// nothing (or a byte now and then) keeps a real launch waiting.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/thread.h"
#include "platform/desktop_shell.h"
#include "platform/single_instance_claim.h"
#include "platform/launch_hand_over.h"
#include "platform/linux/posix_io.h"
#include "platform/platform.h"

namespace murmex::platform::linux_desktop {

// What the system says about the process at the other end of a connection.
struct PeerCredentials {
  pid_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;
};

// Whether a connection from `peer` may hand over a launch to a process of
// `own_uid`: the same user only, root included, so that no other account can
// steer the running program.
bool may_hand_over(const PeerCredentials& peer, uid_t own_uid);

// The socket of `identifier`: in $XDG_RUNTIME_DIR when that is the user's own
// private folder, else in a folder /tmp/{identifier}-{uid} created for it.
// Anyone can create that name first, so a folder there that is not the user's
// own and private (another user's, open to others, a link) is never used: the
// socket goes to {identifier} in $XDG_CACHE_HOME (else ~/.cache) instead, and
// when that cannot be had either the error names both folders and why.
Result<std::filesystem::path> instance_socket_path(const Environment& env, std::string_view identifier);

// How long and how many connections the running instance waits on. A second
// launch sends its whole message as soon as it connects, so a connection that
// has not delivered one within `connection_time` of being taken is dropped,
// and with `max_connections` open a new one pushes out the oldest.
struct ListenerLimits {
  std::size_t max_connections = 32;
  std::chrono::milliseconds connection_time{2000};
};

class SocketSingleInstance final : public SingleInstanceClaim {
 public:
  SocketSingleInstance(std::string identifier, std::shared_ptr<const Environment> env,
                       std::shared_ptr<EventLoop> loop, ListenerLimits limits = {});
  ~SocketSingleInstance() override;
  SocketSingleInstance(const SocketSingleInstance&) = delete;
  SocketSingleInstance& operator=(const SocketSingleInstance&) = delete;

 private:
  Result<bool> take_claim(const std::vector<std::string>* args, const std::filesystem::path& working_dir) override;
  bool listening() const override { return thread_.joinable(); }
  void stop_listening() override;
  void listen_loop();
  // Passes a whole launch message on to the main thread; whether it was taken.
  bool deliver(std::string_view payload, pid_t pid);

  std::string identifier_;
  std::shared_ptr<const Environment> env_;
  std::shared_ptr<EventLoop> loop_;
  ListenerLimits limits_;

  std::filesystem::path socket_path_;
  dev_t socket_device_ = 0;
  ino_t socket_inode_ = 0;
  posix::FileDescriptor listener_;
  posix::FileDescriptor wake_read_;
  posix::FileDescriptor wake_write_;
  Thread thread_;
};

}  // namespace murmex::platform::linux_desktop
