// A minisign key pair made by the test, and the public-key and signature
// files it gives, Base64-encoded the way the updater's configuration and
// manifests carry them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace murmex::plugins::test_support {

class MinisignSigner {
 public:
  MinisignSigner();

  // Base64 of "untrusted comment: ...\n<Base64 of Ed, key id, key>\n".
  std::string public_key_file() const;
  // Base64 of the four-line signature file of `data`; `prehashed` signs its
  // BLAKE2b-512 hash ("ED"), otherwise the data itself ("Ed").
  std::string sign(std::string_view data, bool prehashed = true,
                   std::string_view trusted_comment = "timestamp:1700000000\tfile:update") const;
  // The same with the trusted comment replaced after signing.
  std::string sign_then_swap_comment(std::string_view data, std::string_view comment) const;

  const std::array<std::uint8_t, 8>& key_id() const { return key_id_; }

 private:
  std::string signature_file(std::string_view data, bool prehashed, std::string_view comment,
                             std::string_view shown_comment) const;

  std::array<std::uint8_t, 8> key_id_{};
  std::array<std::uint8_t, 32> public_key_{};
  std::array<std::uint8_t, 64> secret_key_{};
};

// The trusted comment the minisign tool writes by default when it signs the
// file `file_name`: a time stamp, the file's name and, for a signature of the
// file's hash, the word "hashed".
std::string minisign_comment(std::string_view file_name, bool prehashed = true);

// Standard Base64 with padding.
std::string base64(std::string_view bytes);

}  // namespace murmex::plugins::test_support
