// Import links (murmex://import?v=1&pack=… or &url=…): the link grammar, the
// embedded pack's decoding and the rules a pack URL must meet. Downloading a
// pack URL lives with the HTTP client.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "common/url.h"
#include "phrases/pack_format.h"

namespace murmex::phrases {

inline constexpr std::size_t MAX_LINK_BYTES = 16384;
inline constexpr std::size_t MAX_PACK_URL_BYTES = 2048;
inline constexpr const char* kPackPath = "/api/pack";

// What a valid link carries: the embedded pack text or a pack URL.
struct LinkPack {
  std::string encoded;
};
struct LinkUrl {
  std::string url;
};
using LinkTarget = std::variant<LinkPack, LinkUrl>;

// `scheme` is the brand's deep-link scheme.
ImportResult<LinkTarget> check_pack_link(std::string_view link, std::string_view scheme);
ImportResult<std::string> decode_pack_param(std::string_view text);
// `allowed_host` is the phrase site's host.
ImportResult<url::Url> validate_pack_url(std::string_view text, std::string_view allowed_host);

// The host of the phrase site address, as the URL parser writes it.
std::string phrase_site_host(std::string_view phrase_site);

}  // namespace murmex::phrases
