// The part of the WHATWG URL standard the program needs: parsing an absolute
// URL, or a relative reference against a base (a redirect's Location), into
// scheme, credentials, host, port, path, query and fragment, with
// special-scheme hosts mapped through IDNA (UTS #46), IPv4 and IPv6 addresses
// recognised, and form-encoded query pairs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace murmex::url {

enum class HostKind { None, Domain, Ipv4, Ipv6, Opaque, Empty };

struct Url {
  std::string scheme;                  // lower case
  std::string username;                // percent-encoded
  std::optional<std::string> password; // percent-encoded; none when absent or empty
  HostKind host_kind = HostKind::None;
  std::string host;                    // serialised (IPv6 in brackets)
  std::optional<std::uint16_t> port;   // none when absent or the scheme's default
  std::string path;                    // serialised
  std::optional<std::string> query;    // without '?'
  std::optional<std::string> fragment; // without '#'

  bool has_host() const { return host_kind != HostKind::None; }
  bool is_special() const;
  // The written port, else the scheme's default (0 for a scheme without one).
  std::uint16_t port_or_default() const;
  // "scheme://host:port" with the port always written: the unit that
  // credentials are tied to.
  std::string origin() const;
};

// Fails with a short description of the first fault ("missing scheme",
// "invalid host", "invalid port", "empty host", ...).
Result<Url> parse(std::string_view input);

// `input` read against `base`, as a browser reads a link or a Location header:
// an absolute URL stands alone; "//host/x", "/x", "x", "../x", "?q", "#f" and ""
// take what they leave out from the base.
Result<Url> resolve(const Url& base, std::string_view input);

// application/x-www-form-urlencoded pairs: '&' separates, the first '='
// splits, '+' is a blank, percent-escapes decoded (invalid UTF-8 replaced).
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view query);

// Percent-escapes ("%2F") decoded to their bytes; a '%' not followed by two
// hex digits stays as it is.
std::string percent_decode(std::string_view text);

// Serialises the URL back to text.
std::string serialize(const Url& url);

}  // namespace murmex::url
