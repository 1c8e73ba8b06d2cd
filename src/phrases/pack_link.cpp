#include "phrases/pack_link.h"

#include <fmt/core.h>

#include "common/base64url.h"
#include "common/unicode.h"

namespace murmex::phrases {
namespace {

ImportError bad_link(std::string detail) { return ImportError{ImportErrorCode::BadLink, std::move(detail)}; }
ImportError not_allowed(std::string detail) {
  return ImportError{ImportErrorCode::HostNotAllowed, std::move(detail)};
}

// Controls (U+0000..U+0020, U+007F..U+009F) and anything with White_Space.
bool has_space_or_control(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = unicode::next_code_point(text, pos);
    if (c <= 0x20 || (c >= 0x7F && c <= 0x9F) || unicode::is_white_space(c)) return true;
  }
  return false;
}

}  // namespace

ImportResult<LinkTarget> check_pack_link(std::string_view link, std::string_view scheme) {
  if (link.size() > MAX_LINK_BYTES)
    return ImportError{ImportErrorCode::TooLarge, fmt::format("link is {} bytes (max {})", link.size(), MAX_LINK_BYTES)};
  if (has_space_or_control(link)) return bad_link("link contains whitespace or control characters");
  auto parsed = url::parse(link);
  if (!parsed) return bad_link(fmt::format("not a URL ({})", parsed.error()));
  const url::Url& u = *parsed;
  if (u.scheme != scheme) return bad_link(fmt::format("unexpected scheme `{}`", u.scheme));
  if (!u.has_host() || u.host != "import") return bad_link(fmt::format("only {}://import is supported", scheme));
  if (!u.username.empty() || u.password || u.port) return bad_link("unexpected userinfo or port");
  if (!u.path.empty() && u.path != "/") return bad_link(fmt::format("unexpected path `{}`", u.path));
  if (u.fragment) return bad_link("unexpected fragment");

  std::optional<std::string> v, pack, pack_url;
  for (auto& [key, value] : url::parse_form_urlencoded(u.query.value_or(""))) {
    std::optional<std::string>* slot = key == "v" ? &v : key == "pack" ? &pack : key == "url" ? &pack_url : nullptr;
    if (!slot) return bad_link(fmt::format("unknown parameter `{}`", key));
    if (*slot) return bad_link(fmt::format("parameter `{}` repeated", key));
    *slot = std::move(value);
  }
  if (!v) return bad_link("missing `v`");
  if (*v != "1") return bad_link(fmt::format("unsupported link version `{}`", *v));
  if (pack && pack_url) return bad_link("use either `pack` or `url`, not both");
  if (pack) return LinkTarget{LinkPack{std::move(*pack)}};
  if (pack_url) return LinkTarget{LinkUrl{std::move(*pack_url)}};
  return bad_link("missing `pack` or `url`");
}

ImportResult<std::string> decode_pack_param(std::string_view text) {
  if (text.empty()) return ImportError{ImportErrorCode::BadEncoding, "`pack` is empty"};
  auto decoded = decode_base64url(text);
  if (!decoded)
    return ImportError{ImportErrorCode::BadEncoding, fmt::format("`pack` is not base64url ({})", decoded.error())};
  if (decoded->size() > MAX_PACK_BYTES)
    return ImportError{ImportErrorCode::TooLarge,
                       fmt::format("pack is {} bytes (max {})", decoded->size(), MAX_PACK_BYTES)};
  if (!unicode::is_valid_utf8(*decoded)) return ImportError{ImportErrorCode::BadEncoding, "`pack` is not UTF-8"};
  return std::move(*decoded);
}

ImportResult<url::Url> validate_pack_url(std::string_view text, std::string_view allowed_host) {
  if (text.size() > MAX_PACK_URL_BYTES) return not_allowed("pack URL is too long");
  if (has_space_or_control(text)) return not_allowed("pack URL contains whitespace or control characters");
  auto parsed = url::parse(text);
  if (!parsed) return not_allowed("pack URL is not a valid URL");
  if (parsed->scheme != "https") return not_allowed("pack URL must use https");
  if (!parsed->username.empty() || parsed->password) return not_allowed("pack URL must not contain credentials");
  if (parsed->host_kind != url::HostKind::Domain || parsed->host != allowed_host)
    return not_allowed(fmt::format("packs can only be fetched from {}", allowed_host));
  if (parsed->port) return not_allowed("pack URL must use the default https port");
  if (parsed->path != kPackPath) return not_allowed(fmt::format("pack URL must point at {}", kPackPath));
  if (parsed->fragment) return not_allowed("pack URL must not have a fragment");
  return std::move(*parsed);
}

std::string phrase_site_host(std::string_view phrase_site) {
  auto parsed = url::parse(phrase_site);
  return parsed ? parsed->host : std::string();
}

}  // namespace murmex::phrases
