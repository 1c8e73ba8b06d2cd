#include "common/sha256.h"

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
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
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return make_error("cannot open {}: {}", path.string(), std::strerror(errno));
  // The file is read in large blocks straight into our buffer; stdio's own
  // buffer would only add a copy.
  std::setvbuf(file, nullptr, _IONBF, 0);
  std::vector<char> buffer(block_size == 0 ? 1 : block_size);
  Sha256 hasher;
  while (true) {
    std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file);
    if (n > 0) hasher.update(std::string_view(buffer.data(), n));
    if (n < buffer.size()) {
      if (std::ferror(file)) {
        int error = errno;
        std::fclose(file);
        return make_error("cannot read {}: {}", path.string(), std::strerror(error));
      }
      break;
    }
  }
  std::fclose(file);
  return hasher.finish_hex();
}

bool is_sha256_hex(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

}  // namespace murmex
