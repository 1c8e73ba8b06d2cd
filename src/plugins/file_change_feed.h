// The changes one page's file watch reports, on their way to the page's
// channel: each as it comes, or, with a delay, held until the watch has been
// quiet for that long and then sent with the repeats of a path folded into
// one (a file written in many pieces is one change, a file made and removed
// again none).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/clock.h"
#include "platform/file_watcher.h"
#include "platform/page_relay.h"

namespace murmex::plugins {

// {"type": {"create": {"kind": "file"}}, "paths": [...]}, with the type as
// {"modify": {"kind": "data", "mode": "any"}}, {"remove": {"kind": "folder"}},
// {"modify": {"kind": "rename", "mode": "both" | "from" | "to"}} or "any".
nlohmann::json change_message(const platform::FileChange& change);

class FileChangeFeed : public std::enable_shared_from_this<FileChangeFeed> {
 public:
  // The channel the changes go to.
  struct Channel {
    std::shared_ptr<platform::PageRelay> relay;
    std::string window;
    std::uint64_t id = 0;
  };
  // At most this many changes are held; one more sends them at once.
  static constexpr std::size_t kMaxHeld = 1024;

  static std::shared_ptr<FileChangeFeed> create(Channel channel, std::shared_ptr<Clock> clock,
                                                std::optional<Clock::Duration> delay);
  FileChangeFeed(Channel channel, std::shared_ptr<Clock> clock, std::optional<Clock::Duration> delay);

  void add(const platform::FileChange& change);
  // Sends the channel's end marker; nothing is sent after it, and held
  // changes are dropped.
  void end();

 private:
  void fold(const platform::FileChange& change);  // with mutex_ held
  void send_held();                               // with mutex_ held
  void send(const platform::FileChange& change);  // with mutex_ held
  void on_quiet(std::uint64_t generation);

  const Channel channel_;
  const std::shared_ptr<Clock> clock_;
  const std::optional<Clock::Duration> delay_;
  std::mutex mutex_;
  bool ended_ = false;
  std::vector<platform::FileChange> held_;
  std::optional<Clock::TimerId> timer_;
  // Counts the changes held, so a timer that fell due as a newer change came
  // in sends nothing.
  std::uint64_t generation_ = 0;
};

}  // namespace murmex::plugins
