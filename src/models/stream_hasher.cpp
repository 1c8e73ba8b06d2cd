#include "models/stream_hasher.h"

#include <fstream>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <vector>

#include "common/sha256.h"

namespace murmex::models {

StreamHasher::StreamHasher(std::filesystem::path prefix_file, std::uint64_t prefix_size, std::size_t queue_limit)
    : queue_limit_(queue_limit == 0 ? 1 : queue_limit) {
  task_ = runtime().spawn_blocking([shared = shared_, prefix_file = std::move(prefix_file),
                                    prefix_size]() -> Result<std::string> {
    Sha256 hasher;
    if (prefix_size > 0) {
      // The stream takes the path as it is (wide on Windows), unlike fopen.
      std::ifstream file(prefix_file, std::ios::binary);
      if (!file) {
        return make_error("cannot open {}: {}", prefix_file.string(), std::generic_category().message(errno));
      }
      std::vector<char> buffer(1 << 20);
      std::uint64_t left = prefix_size;
      while (left > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
        file.read(buffer.data(), static_cast<std::streamsize>(want));
        const auto got = static_cast<std::size_t>(file.gcount());
        if (got == 0) return make_error("cannot read {}", prefix_file.string());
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
