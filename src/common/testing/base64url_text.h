// Base64url text of test inputs (URL-safe alphabet, no padding), made by
// OpenSSL's encoder rather than the program's own decoder turned around, so
// a fault in the one is not mirrored by the other.
#pragma once

#include <string>
#include <string_view>

namespace murmex::test_support {

std::string base64url_of(std::string_view bytes);

}  // namespace murmex::test_support
