// Base64url decoding (RFC 4648, URL-safe alphabet, no padding): strict about
// stray characters, padding and non-zero trailing bits.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace murmex {

// The decoded bytes, or a message naming the fault: "invalid character `{}`
// at offset {}", "padding `=` at offset {} is not allowed", "invalid length",
// "invalid last character `{}` at offset {}".
Result<std::string> decode_base64url(std::string_view text);

}  // namespace murmex
