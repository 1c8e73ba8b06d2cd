#include "models/stream_hasher.h"

#include <cstdio>
#include <limits>
#include <vector>

#include "common/sha256.h"
#include "common/utf8_path.h"
#include "platform/files.h"

namespace murmex::models {

StreamHasher::StreamHasher(Runtime& runtime, std::filesystem::path prefix_file, std::uint64_t prefix_size, std::size_t queue_limit)
    : queue_limit_(queue_limit == 0 ? 1 : queue_limit) {
  task_ = runtime.spawn_blocking([shared = shared_, prefix_file = std::move(prefix_file),
                                    prefix_size]() -> Result<std::string> {
    Sha256 hasher;
    if (prefix_size > 0) {
      auto opened = platform::open_outside_file(prefix_file, std::numeric_limits<std::uint64_t>::max());
      if (!opened) return make_error("cannot open {}: {}", utf8_path(prefix_file), opened.error().reason);
      std::FILE* file = opened->stream.get();
      std::vector<char> buffer(1 << 20);
      std::uint64_t left = prefix_size;
      while (left > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
        const std::size_t got = std::fread(buffer.data(), 1, want, file);
        if (got == 0) return make_error("cannot read {}", utf8_path(prefix_file));
        hasher.update(std::string_view(buffer.data(), got));
        left -= got;
      }
    }
    while (true) {
      std::string chunk;
      {
        std::unique_lock lock(shared->mutex);
        shared->changed.wait(lock, [&] { return !shared->chunks.empty() || shared->closed || shared->abandoned; });
        if (shared->abandoned) return std::string();  // nobody waits for the digest
        if (shared->chunks.empty()) break;  // closed and drained
        chunk = std::move(shared->chunks.front());
        shared->chunks.pop_front();
        shared->queued -= chunk.size();
      }
      shared->changed.notify_all();
      hasher.update(chunk);
      // Hand the buffer back for a later chunk: fresh megabyte buffers would
      // each cost a round of page faults.
      std::lock_guard lock(shared->mutex);
      if (shared->spare.size() < kSpareBuffers) shared->spare.push_back(std::move(chunk));
    }
    return hasher.finish_hex();
  });
}

StreamHasher::~StreamHasher() {
  if (finished_) return;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->abandoned = true;
  }
  shared_->changed.notify_all();
  (void)task_.wait();
}

void StreamHasher::feed(std::string_view chunk) {
  if (chunk.empty()) return;
  {
    std::unique_lock lock(shared_->mutex);
    // A chunk larger than the limit still goes in once the queue is empty.
    shared_->changed.wait(lock, [&] {
      return shared_->queued == 0 || shared_->queued + chunk.size() <= queue_limit_ || shared_->abandoned;
    });
    std::string buffer;
    if (!shared_->spare.empty()) {
      buffer = std::move(shared_->spare.back());
      shared_->spare.pop_back();
    }
    buffer.assign(chunk);
    shared_->chunks.push_back(std::move(buffer));
    shared_->queued += chunk.size();
  }
  shared_->changed.notify_all();
}

Result<std::string> StreamHasher::finish() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->closed = true;
  }
  shared_->changed.notify_all();
  finished_ = true;
  auto outcome = task_.wait();
  if (!outcome) return std::move(outcome).take_error();
  return std::move(*outcome);
}

}  // namespace murmex::models
