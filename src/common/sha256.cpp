#include "common/sha256.h"
#include "common/utf8_path.h"

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include <openssl/evp.h>

namespace murmex {

struct Sha256::Context {
  EVP_MD_CTX* ctx = nullptr;
  Context() : ctx(EVP_MD_CTX_new()) { reset(); }
  ~Context() { EVP_MD_CTX_free(ctx); }
  void reset() {
    // Only an allocation failure inside OpenSSL can make this fail; a hasher
    // that silently produced a wrong digest would be worse than stopping.
    if (ctx == nullptr || EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) std::abort();
  }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::string_view bytes) {
  if (!bytes.empty()) EVP_DigestUpdate(context_->ctx, bytes.data(), bytes.size());
}

std::array<std::uint8_t, 32> Sha256::finish() {
  std::array<std::uint8_t, 32> digest{};
  unsigned int size = 0;
  EVP_DigestFinal_ex(context_->ctx, digest.data(), &size);
  context_->reset();
  return digest;
}

std::string Sha256::finish_hex() {
  auto digest = finish();
  return to_hex(digest.data(), digest.size());
}

std::string to_hex(const std::uint8_t* bytes, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(size * 2, '0');
  for (std::size_t i = 0; i < size; ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0x0F];
  }
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  Sha256 hasher;
  hasher.update(bytes);
  return hasher.finish_hex();
}

Result<std::string> sha256_file_hex(const std::filesystem::path& path, std::size_t block_size) {
  // The stream takes the path as it is (wide on Windows), unlike fopen.
  std::ifstream file(path, std::ios::binary);
  if (!file) return make_error("cannot open {}: {}", utf8_path(path), std::strerror(errno));
  std::vector<char> buffer(block_size == 0 ? 1 : block_size);
  Sha256 hasher;
  // Reads of a whole block go straight into our buffer, past the stream's own.
  while (file.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || file.gcount() > 0) {
    hasher.update(std::string_view(buffer.data(), static_cast<std::size_t>(file.gcount())));
    if (file.eof()) break;
  }
  if (file.bad()) return make_error("cannot read {}: {}", utf8_path(path), std::strerror(errno));
  return hasher.finish_hex();
}

}  // namespace murmex
