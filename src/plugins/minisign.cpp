#include "plugins/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <fmt/core.h>

namespace murmex::plugins::minisign {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
// Generous bounds: the files are a few hundred bytes, the comments one line.
constexpr std::size_t kMaxFile = 8192;

Result<std::string> base64(std::string_view text, std::string_view what) {
  if (sodium_init() < 0) return Error{"the cryptography library cannot start"};
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return make_error("the {} is not valid Base64", what);
  }
  out.resize(length);
  return out;
}

// The lines of a file, each without its line feed (and a carriage return
// before it); the last line may lack its line feed.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The text of a file given as Base64; `missing` when there is none.
Result<std::string> file_text(std::string_view base64_file, std::string_view what, std::string_view missing) {
  if (base64_file.empty()) return Error{std::string(missing)};
  if (base64_file.size() > kMaxFile) return make_error("the {} is too long", what);
  return base64(base64_file, what);
}

template <std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& out, std::string_view bytes) {
  std::memcpy(out.data(), bytes.data(), N);
}

}  // namespace

std::string key_id_text(const std::array<std::uint8_t, 8>& key_id) {
  std::string out;
  for (auto it = key_id.rbegin(); it != key_id.rend(); ++it) out += fmt::format("{:02X}", *it);
  return out;
}

Result<PublicKey> read_public_key(std::string_view base64_file) {
  auto file = file_text(base64_file, "public key", "no public key is configured");
  if (!file) return std::move(file).take_error();
  const auto lines = lines_of(*file);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted))
    return Error{"the public key is not a minisign public key (a comment line and a key line)"};
  auto key = base64(lines[1], "public key line");
  if (!key) return std::move(key).take_error();
  if (key->size() != 42 || !key->starts_with("Ed")) return Error{"the public key line is not an Ed25519 minisign key"};
  PublicKey out;
  copy_bytes(out.key_id, std::string_view(*key).substr(2, 8));
  copy_bytes(out.key, std::string_view(*key).substr(10, 32));
  return out;
}

Result<Signature> read_signature(std::string_view base64_file) {
  auto file = file_text(base64_file, "signature", "the update has no signature");
  if (!file) return std::move(file).take_error();
  const auto lines = lines_of(*file);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return Error{"the signature is not a minisign signature (comment, signature, trusted comment, comment signature)"};
  auto signed_line = base64(lines[1], "signature line");
  if (!signed_line) return std::move(signed_line).take_error();
  if (signed_line->size() != 74) return Error{"the signature line has the wrong length"};
  Signature out;
  const std::string_view algorithm = std::string_view(*signed_line).substr(0, 2);
  if (algorithm == "ED") out.prehashed = true;
  else if (algorithm != "Ed") return make_error("the signature algorithm is not Ed25519");
  copy_bytes(out.key_id, std::string_view(*signed_line).substr(2, 8));
  copy_bytes(out.signature, std::string_view(*signed_line).substr(10, 64));
  out.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  auto global = base64(lines[3], "trusted comment's signature");
  if (!global) return std::move(global).take_error();
  if (global->size() != 64) return Error{"the trusted comment's signature has the wrong length"};
  copy_bytes(out.global_signature, *global);
  return out;
}

Status verify(std::string_view data, const Signature& signature, const PublicKey& key) {
  if (sodium_init() < 0) return Error{"the cryptography library cannot start"};
  if (signature.key_id != key.key_id) {
    return make_error("the signature was made with another key (key id {}, the program trusts {})",
                      key_id_text(signature.key_id), key_id_text(key.key_id));
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  int checked = 0;
  if (signature.prehashed) {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, hash.size());
    crypto_generichash_update(&state, bytes, data.size());
    crypto_generichash_final(&state, hash.data(), hash.size());
    checked = crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(), key.key.data());
  } else {
    checked = crypto_sign_verify_detached(signature.signature.data(), bytes, data.size(), key.key.data());
  }
  if (checked != 0) return Error{"the signature does not match the update package"};

  std::string comment(signature.signature.begin(), signature.signature.end());
  comment += signature.trusted_comment;
  if (crypto_sign_verify_detached(signature.global_signature.data(), reinterpret_cast<const unsigned char*>(comment.data()),
                                  comment.size(), key.key.data()) != 0) {
    return Error{"the signature's trusted comment does not match its signature"};
  }
  return {};
}

}  // namespace murmex::plugins::minisign
