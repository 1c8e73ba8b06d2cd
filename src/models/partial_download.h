// The partial file of a resumable download, shared by every way a model is
// fetched: continued after the bytes it already holds or emptied to start
// over, each chunk written straight through (what the registry reports and
// what a crash leaves is every byte received), and, when asked, its SHA-256
// computed on the way (the kept prefix read back first), so the check after
// the last byte costs no second pass.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/file_io.h"
#include "models/stream_hasher.h"

namespace murmex::models {

class PartialDownload {
 public:
  // Opens `path` to continue after its first `offset` bytes, or empties it
  // when `offset` is 0. Errors carry the system's text alone; callers say
  // what failed in their own words.
  static Result<PartialDownload> open(std::filesystem::path path, std::uint64_t offset, Runtime* hash_on);

  // Writes the whole chunk, or fails with the system's text.
  Status write(std::string_view chunk);
  // Closes the file; closing twice is no error.
  Status close();
  // The digest of the whole file, once every byte was written; only when hashing.
  Result<std::string> digest();

  // The bytes in the file: the kept prefix and everything written since.
  std::uint64_t size() const { return size_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  PartialDownload(std::filesystem::path path, std::unique_ptr<platform::WritableFile> file, std::uint64_t size)
      : path_(std::move(path)), file_(std::move(file)), size_(size) {}

  std::filesystem::path path_;
  std::unique_ptr<platform::WritableFile> file_;
  std::unique_ptr<StreamHasher> hasher_;
  std::uint64_t size_ = 0;
};

// Removes a partial file that is not to be kept; one that is already gone or
// cannot be removed is left to the next download, which starts it over.
void remove_quietly(const std::filesystem::path& path);

}  // namespace murmex::models
