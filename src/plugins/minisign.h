// Checking minisign signatures: the public key and the signature as the
// updater's configuration and manifests carry them (each the Base64 of the
// minisign text file), for Ed25519 signatures of the data itself ("Ed", the
// older form) or of its BLAKE2b-512 hash ("ED"), and the signature over the
// trusted comment, which binds that comment to the signature.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace murmex::plugins::minisign {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED": the signature is over the BLAKE2b-512 hash of the data
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// The key from the Base64 of a public-key file: an "untrusted comment:" line,
// then the Base64 of "Ed", the key id and the key.
Result<PublicKey> read_public_key(std::string_view base64_file);
// The signature from the Base64 of a signature file: the untrusted comment,
// the signature line, the trusted comment and the signature of the comment.
Result<Signature> read_signature(std::string_view base64_file);

// Whether `data` is what `signature` signs with `key`: the key ids match, the
// signature of the data holds and so does the one of the trusted comment.
Status verify(std::string_view data, const Signature& signature, const PublicKey& key);

// The key id as minisign prints it: 16 upper-case hex digits, last byte first.
std::string key_id_text(const std::array<std::uint8_t, 8>& key_id);

}  // namespace murmex::plugins::minisign
