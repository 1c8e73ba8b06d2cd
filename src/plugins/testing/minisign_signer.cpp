#include "plugins/testing/minisign_signer.h"

#include <sodium.h>

#include <stdexcept>

namespace murmex::plugins::test_support {
namespace {

std::string bytes_of(const unsigned char* data, std::size_t size) { return std::string(reinterpret_cast<const char*>(data), size); }

}  // namespace

std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

std::string minisign_comment(std::string_view file_name, bool prehashed) {
  return "timestamp:1700000000\tfile:" + std::string(file_name) + (prehashed ? "\thashed" : "");
}

MinisignSigner::MinisignSigner() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
  crypto_sign_keypair(public_key_.data(), secret_key_.data());
  randombytes_buf(key_id_.data(), key_id_.size());
}

std::string MinisignSigner::public_key_file() const {
  const std::string line = base64("Ed" + bytes_of(key_id_.data(), 8) + bytes_of(public_key_.data(), 32));
  return base64("untrusted comment: minisign public key made by the test\n" + line + "\n");
}

std::string MinisignSigner::sign(std::string_view data, bool prehashed, std::string_view trusted_comment) const {
  return signature_file(data, prehashed, trusted_comment, trusted_comment);
}

std::string MinisignSigner::sign_then_swap_comment(std::string_view data, std::string_view comment) const {
  return signature_file(data, true, "timestamp:1700000000\tfile:update", comment);
}

std::string MinisignSigner::signature_file(std::string_view data, bool prehashed, std::string_view comment,
                                           std::string_view shown_comment) const {
  std::string message(data);
  if (prehashed) {
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
    message = bytes_of(hash, sizeof hash);
  }
  unsigned char signature[crypto_sign_BYTES];
  crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                       secret_key_.data());
  const std::string global_message = bytes_of(signature, sizeof signature) + std::string(comment);
  unsigned char global[crypto_sign_BYTES];
  crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_message.data()),
                       global_message.size(), secret_key_.data());
  const std::string line =
      base64(std::string(prehashed ? "ED" : "Ed") + bytes_of(key_id_.data(), 8) + bytes_of(signature, sizeof signature));
  return base64("untrusted comment: signature from the test's secret key\n" + line + "\ntrusted comment: " +
                std::string(shown_comment) + "\n" + base64(bytes_of(global, sizeof global)) + "\n");
}

}  // namespace murmex::plugins::test_support
