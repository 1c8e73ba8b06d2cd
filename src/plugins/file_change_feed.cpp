#include "plugins/file_change_feed.h"

#include "common/unicode.h"
#include "common/utf8_path.h"

namespace murmex::plugins {
namespace {

using nlohmann::json;
using platform::FileChange;
using platform::FileChangeKind;

json change_type(const FileChange& change) {
  const char* kind = change.folder ? "folder" : "file";
  switch (change.kind) {
    case FileChangeKind::Create:
      return {{"create", {{"kind", kind}}}};
    case FileChangeKind::Modify:
      return {{"modify", {{"kind", "data"}, {"mode", "any"}}}};
    case FileChangeKind::Remove:
      return {{"remove", {{"kind", kind}}}};
    case FileChangeKind::Rename:
      return {{"modify", {{"kind", "rename"}, {"mode", "both"}}}};
    case FileChangeKind::RenameFrom:
      return {{"modify", {{"kind", "rename"}, {"mode", "from"}}}};
    case FileChangeKind::RenameTo:
      return {{"modify", {{"kind", "rename"}, {"mode", "to"}}}};
    case FileChangeKind::Any:
      break;
  }
  return "any";
}

// A change of one path's own: made, written or removed.
bool single(const FileChange& change) {
  return change.paths.size() == 1 && (change.kind == FileChangeKind::Create || change.kind == FileChangeKind::Modify ||
                                      change.kind == FileChangeKind::Remove);
}

}  // namespace

json change_message(const FileChange& change) {
  json paths = json::array();
  for (const auto& path : change.paths) paths.push_back(unicode::decode_utf8_lossy(utf8_path(path)));
  return {{"type", change_type(change)}, {"paths", std::move(paths)}};
}

std::shared_ptr<FileChangeFeed> FileChangeFeed::create(Channel channel, std::shared_ptr<Clock> clock,
                                                       std::optional<Clock::Duration> delay) {
  return std::make_shared<FileChangeFeed>(std::move(channel), std::move(clock), delay);
}

FileChangeFeed::FileChangeFeed(Channel channel, std::shared_ptr<Clock> clock, std::optional<Clock::Duration> delay)
    : channel_(std::move(channel)), clock_(std::move(clock)), delay_(delay) {}

void FileChangeFeed::add(const FileChange& change) {
  std::lock_guard lock(mutex_);
  if (ended_) return;
  if (!delay_) return send(change);
  fold(change);
  if (timer_) clock_->cancel(*timer_);
  timer_.reset();
  if (held_.size() > kMaxHeld) return send_held();
  const auto generation = ++generation_;
  timer_ = clock_->schedule(*delay_, [weak = weak_from_this(), generation] {
    if (auto self = weak.lock()) self->on_quiet(generation);
  });
}

void FileChangeFeed::end() {
  std::lock_guard lock(mutex_);
  if (ended_) return;
  ended_ = true;
  held_.clear();
  if (timer_) clock_->cancel(*timer_);
  timer_.reset();
  // The page lets its callback go; a page that is gone takes nothing.
  (void)channel_.relay->end_channel(channel_.window, channel_.id);
}

void FileChangeFeed::fold(const FileChange& change) {
  if (single(change)) {
    for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
      if (!single(*it) || it->paths.front() != change.paths.front()) continue;
      const bool written_again = change.kind == FileChangeKind::Modify && it->kind != FileChangeKind::Remove;
      if (written_again) return;
      if (change.kind == FileChangeKind::Remove && it->kind == FileChangeKind::Create) {
        held_.erase(std::next(it).base());
        return;
      }
      break;
    }
  }
  held_.push_back(change);
}

void FileChangeFeed::send_held() {
  auto held = std::move(held_);
  held_.clear();
  for (const auto& change : held) send(change);
}

void FileChangeFeed::send(const FileChange& change) {
  // A page that is gone takes nothing, and there is no one to tell.
  (void)channel_.relay->send_to_channel(channel_.window, channel_.id, change_message(change).dump());
}

void FileChangeFeed::on_quiet(std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  if (ended_ || generation != generation_) return;
  timer_.reset();
  send_held();
}

}  // namespace murmex::plugins
