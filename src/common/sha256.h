// SHA-256 through OpenSSL's EVP interface, which uses the CPU's SHA
// instructions where present: incremental hashing, hex digests and whole files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"

namespace murmex {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  // The 32-byte digest; the hasher starts over afterwards.
  std::array<std::uint8_t, 32> finish();
  // The digest as 64 lowercase hexadecimal characters; starts over afterwards.
  std::string finish_hex();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

std::string to_hex(const std::uint8_t* bytes, std::size_t size);
std::string sha256_hex(std::string_view bytes);

// Hashes a file read in blocks of `block_size` bytes through one buffer. The
// error names the file and what failed ("cannot open …", "cannot read …").
Result<std::string> sha256_file_hex(const std::filesystem::path& path, std::size_t block_size = 1 << 20);

}  // namespace murmex
