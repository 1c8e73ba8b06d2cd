// SHA-256 of a download computed while it arrives: chunks are handed to a
// task of the blocking pool, which hashes them in order behind the transfer,
// so the check after the last byte costs no second pass over the file. A
// resumed download's prefix is read from the partial file first.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/runtime.h"

namespace murmex::models {

class StreamHasher {
 public:
  // Hashes the first `prefix_size` bytes of `prefix_file` (when above 0), then
  // everything fed. At most `queue_limit` bytes wait at a time; feeding more
  // waits for the hasher.
  StreamHasher(Runtime& runtime, std::filesystem::path prefix_file, std::uint64_t prefix_size,
               std::size_t queue_limit = 64 * 1024 * 1024);
  // Stops the hasher and waits for it.
  ~StreamHasher();
  StreamHasher(const StreamHasher&) = delete;
  StreamHasher& operator=(const StreamHasher&) = delete;

  void feed(std::string_view chunk);
  // The digest as 64 lowercase hexadecimal characters, or why the prefix
  // could not be read. Waits for every fed chunk.
  Result<std::string> finish();

 private:
  static constexpr std::size_t kSpareBuffers = 8;
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> chunks;
    std::vector<std::string> spare;  // hashed buffers kept for reuse
    std::size_t queued = 0;
    bool closed = false;     // no more chunks will come
    bool abandoned = false;  // the result is not wanted
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  std::size_t queue_limit_;
  Task<Result<std::string>> task_;
  bool finished_ = false;
};

}  // namespace murmex::models
