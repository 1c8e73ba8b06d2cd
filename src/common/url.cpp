#include "common/url.h"

#include <array>
#include <cstring>

#include <fmt/core.h>
#include <unicode/uidna.h>

#include "common/ascii.h"
#include "common/unicode.h"

namespace murmex::url {
namespace {

struct SpecialScheme {
  std::string_view name;
  int default_port;  // -1: none
};
constexpr std::array<SpecialScheme, 6> kSpecial = {{
    {"ftp", 21}, {"file", -1}, {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443}}};

const SpecialScheme* find_special(std::string_view scheme) {
  for (const auto& s : kSpecial)
    if (s.name == scheme) return &s;
  return nullptr;
}

using ascii::is_alpha;
using ascii::is_digit;
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Percent-encode sets, tested on single bytes; bytes >= 0x80 are always encoded.
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

bool in_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::C0Control: return false;
    case EncodeSet::Fragment: return std::strchr(" \"<>`", c) != nullptr;
    case EncodeSet::Query: return std::strchr(" \"#<>", c) != nullptr;
    case EncodeSet::SpecialQuery: return std::strchr(" \"#<>'", c) != nullptr;
    case EncodeSet::Path: return std::strchr(" \"#<>?`{}", c) != nullptr;
    case EncodeSet::Userinfo: return std::strchr(" \"#<>?`{}/:;=@[\\]^|", c) != nullptr;
  }
  return false;
}

void append_encoded(std::string& out, std::string_view text, EncodeSet set) {
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (in_set(c, set)) out += fmt::format("%{:02X}", c);
    else out += ch;
  }
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

namespace {

bool is_forbidden_host_byte(char c) {
  return c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == '/' || c == ':' ||
         c == '<' || c == '>' || c == '?' || c == '@' || c == '[' || c == '\\' || c == ']' || c == '^' || c == '|';
}

bool is_forbidden_domain_byte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return is_forbidden_host_byte(c) || u <= 0x1F || c == '%' || u == 0x7F;
}

// ---- IPv4 ------------------------------------------------------------------

std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  if (part.empty()) return 0;
  // Every character must be a digit of the radix, however large the number
  // already is: "0xffffffffff0g" is no number at all, so its host is a domain.
  constexpr std::uint64_t kPastAnyAddress = 0xFFFFFFFFull * 256;
  std::uint64_t value = 0;
  for (char c : part) {
    int digit;
    if (radix == 16 && is_hex(c)) digit = hex_value(c);
    else if (radix == 10 && is_digit(c)) digit = c - '0';
    else if (radix == 8 && c >= '0' && c <= '7') digit = c - '0';
    else return std::nullopt;
    // Out of range already: stays out of range without overflowing.
    if (value <= kPastAnyAddress)
      value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
  }
  return value;
}

std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const auto dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

bool ends_in_a_number(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const auto last = parts.back();
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  // Beyond plain digits only "0x" with hex digits (or none: "0x" is 0) parses.
  return parse_ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return Error{"invalid IPv4 address"};
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return Error{"invalid IPv4 address"};
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return Error{"invalid IPv4 address"};
  const std::size_t rest = 5 - numbers.size();
  if (numbers.back() >= (1ull << (8 * rest))) return Error{"invalid IPv4 address"};
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return fmt::format("{}.{}.{}.{}", (address >> 24) & 0xFF, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                     address & 0xFF);
}

// ---- IPv6 ------------------------------------------------------------------

Result<std::string> parse_ipv6(std::string_view in) {
  std::array<std::uint16_t, 8> address{};
  int piece = 0;
  int compress = -1;
  std::size_t p = 0;
  const Error fail{"invalid IPv6 address"};
  if (p < in.size() && in[p] == ':') {
    if (in.substr(0, 2) != "::") return fail;
    p += 2;
    compress = ++piece;
  }
  while (p < in.size()) {
    if (piece == 8) return fail;
    if (in[p] == ':') {
      if (compress != -1) return fail;
      ++p;
      compress = ++piece;
      continue;
    }
    std::uint32_t value = 0;
    int length = 0;
    while (length < 4 && p < in.size() && is_hex(in[p])) {
      value = value * 16 + static_cast<std::uint32_t>(hex_value(in[p]));
      ++p;
      ++length;
    }
    if (p < in.size() && in[p] == '.') {
      if (length == 0) return fail;
      p -= static_cast<std::size_t>(length);
      if (piece > 6) return fail;
      int numbers_seen = 0;
      while (p < in.size()) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (in[p] == '.' && numbers_seen < 4) ++p;
          else return fail;
        }
        if (p >= in.size() || !is_digit(in[p])) return fail;
        while (p < in.size() && is_digit(in[p])) {
          const int number = in[p] - '0';
          if (ipv4_piece == -1) ipv4_piece = number;
          else if (ipv4_piece == 0) return fail;
          else ipv4_piece = ipv4_piece * 10 + number;
          if (ipv4_piece > 255) return fail;
          ++p;
        }
        address[static_cast<std::size_t>(piece)] =
            static_cast<std::uint16_t>(address[static_cast<std::size_t>(piece)] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return fail;
      break;
    }
    if (p < in.size() && in[p] == ':') {
      ++p;
      if (p >= in.size()) return fail;
    } else if (p < in.size()) {
      return fail;
    }
    address[static_cast<std::size_t>(piece)] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress != -1) {
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[static_cast<std::size_t>(piece)], address[static_cast<std::size_t>(compress + swaps - 1)]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return fail;
  }
  // Serialise: the first longest run of two or more zero pieces becomes "::".
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && address[static_cast<std::size_t>(j)] == 0) ++j;
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j == i ? i + 1 : j;
  }
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[static_cast<std::size_t>(i)] == 0) continue;
    ignore0 = false;
    if (i == best) {
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    out += fmt::format("{:x}", address[static_cast<std::size_t>(i)]);
    if (i != 7) out += ':';
  }
  return out + "]";
}

// ---- hosts -----------------------------------------------------------------

Result<std::string> domain_to_ascii(const std::string& domain) {
  UErrorCode status = U_ZERO_ERROR;
  static UIDNA* idna = uidna_openUTS46(
      UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
      &status);
  if (!idna || U_FAILURE(status)) return Error{"IDNA is not available"};
  std::string out(domain.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  status = U_ZERO_ERROR;
  const int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                                static_cast<int32_t>(out.size()), &info, &status);
  if (U_FAILURE(status) || length < 0 || static_cast<std::size_t>(length) > out.size())
    return Error{"invalid domain"};
  // Hyphen placement and DNS lengths are not checked by URL parsing.
  const uint32_t ignored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
                           UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  if ((info.errors & ~ignored) != 0) return Error{"invalid domain"};
  out.resize(static_cast<std::size_t>(length));
  if (out.empty()) return Error{"empty host"};
  return out;
}

Status parse_host(std::string_view input, bool special, Url& url) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']') return Error{"invalid IPv6 address"};
    auto v6 = parse_ipv6(input.substr(1, input.size() - 2));
    if (!v6) return std::move(v6).take_error();
    url.host_kind = HostKind::Ipv6;
    url.host = std::move(*v6);
    return {};
  }
  if (!special) {
    for (char c : input)
      if (is_forbidden_host_byte(c)) return Error{"invalid host"};
    url.host_kind = input.empty() ? HostKind::Empty : HostKind::Opaque;
    url.host.clear();
    append_encoded(url.host, input, EncodeSet::C0Control);
    return {};
  }
  if (input.empty()) return Error{"empty host"};
  const std::string decoded = percent_decode(input);
  if (!unicode::is_valid_utf8(decoded)) return Error{"invalid host"};
  auto ascii = domain_to_ascii(decoded);
  if (!ascii) return std::move(ascii).take_error();
  for (char c : *ascii)
    if (is_forbidden_domain_byte(c)) return Error{"invalid host"};
  if (ends_in_a_number(*ascii)) {
    auto v4 = parse_ipv4(*ascii);
    if (!v4) return std::move(v4).take_error();
    url.host_kind = HostKind::Ipv4;
    url.host = std::move(*v4);
    return {};
  }
  url.host_kind = HostKind::Domain;
  url.host = std::move(*ascii);
  return {};
}

// ---- paths -----------------------------------------------------------------

using ascii::to_lower;
bool is_single_dot(std::string_view s) { return s == "." || to_lower(s) == "%2e"; }
bool is_double_dot(std::string_view s) {
  const std::string l = to_lower(s);
  return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

std::string parse_path(std::string_view input, bool special) {
  std::vector<std::string> segments;
  // The input starts with '/' (or '\' for special schemes) or is empty.
  if (!input.empty() && (input[0] == '/' || (special && input[0] == '\\'))) input.remove_prefix(1);
  else if (input.empty()) return special ? "/" : "";
  std::size_t start = 0;
  for (;;) {
    std::size_t end = start;
    while (end < input.size() && !(input[end] == '/' || (special && input[end] == '\\'))) ++end;
    const std::string_view raw = input.substr(start, end - start);
    const bool last = end >= input.size();
    if (is_double_dot(raw)) {
      if (!segments.empty()) segments.pop_back();
      if (last) segments.emplace_back();
    } else if (is_single_dot(raw)) {
      if (last) segments.emplace_back();
    } else {
      std::string segment;
      append_encoded(segment, raw, EncodeSet::Path);
      segments.push_back(std::move(segment));
    }
    if (last) break;
    start = end + 1;
  }
  std::string out;
  for (const auto& s : segments) out += "/" + s;
  if (out.empty() && special) out = "/";
  return out;
}

// Leading and trailing C0 controls and blanks go; tabs and newlines anywhere go.
std::string clean_input(std::string_view raw) {
  while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
  while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
  std::string input;
  for (char c : raw)
    if (c != '\t' && c != '\n' && c != '\r') input += c;
  return input;
}

// The length of a leading "scheme:" without its colon, or none.
std::optional<std::size_t> scheme_length(std::string_view text) {
  if (text.empty() || !is_alpha(text[0])) return std::nullopt;
  std::size_t i = 1;
  while (i < text.size() && (is_alpha(text[i]) || is_digit(text[i]) || text[i] == '+' || text[i] == '-' ||
                             text[i] == '.'))
    ++i;
  if (i >= text.size() || text[i] != ':') return std::nullopt;
  return i;
}

// "scheme:" and, when there is a host, "//userinfo@host:port".
std::string authority_prefix(const Url& url) {
  Url bare = url;
  bare.path.clear();
  bare.query.reset();
  bare.fragment.reset();
  return serialize(bare);
}

}  // namespace

bool Url::is_special() const { return find_special(scheme) != nullptr; }

std::uint16_t Url::port_or_default() const {
  if (port) return *port;
  const SpecialScheme* special = find_special(scheme);
  return special != nullptr && special->default_port > 0 ? static_cast<std::uint16_t>(special->default_port) : 0;
}

std::string Url::origin() const { return fmt::format("{}://{}:{}", scheme, host, port_or_default()); }

Result<Url> parse(std::string_view raw) {
  const std::string input = clean_input(raw);
  std::string_view rest = input;

  Url url;
  const auto length = scheme_length(rest);
  if (!length) return Error{"missing scheme"};
  for (std::size_t k = 0; k < *length; ++k) url.scheme += ascii::to_lower(rest[k]);
  rest.remove_prefix(*length + 1);
  const SpecialScheme* special = find_special(url.scheme);

  // Fragment and query come off the end first.
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment.emplace();
    append_encoded(*url.fragment, rest.substr(hash + 1), EncodeSet::Fragment);
    rest = rest.substr(0, hash);
  }
  std::string_view query_text;
  bool has_query = false;
  if (auto q = rest.find('?'); q != std::string_view::npos) {
    has_query = true;
    query_text = rest.substr(q + 1);
    rest = rest.substr(0, q);
  }
  auto is_slash = [&](char c) { return c == '/' || (special && c == '\\'); };

  if (url.scheme == "file") {
    // Hosts of file URLs are kept simple here: "file://host/path" or "file:/path".
    std::size_t slashes = 0;
    while (slashes < rest.size() && slashes < 2 && is_slash(rest[slashes])) ++slashes;
    if (slashes == 2) {
      rest.remove_prefix(2);
      std::size_t end = 0;
      while (end < rest.size() && !is_slash(rest[end])) ++end;
      const auto host = rest.substr(0, end);
      if (host.empty() || host == "localhost") {
        url.host_kind = HostKind::Empty;
      } else if (auto parsed = parse_host(host, true, url); !parsed) {
        return std::move(parsed).take_error();
      }
      rest.remove_prefix(end);
    } else {
      url.host_kind = HostKind::Empty;
    }
    url.path = parse_path(rest, true);
  } else if (special || (rest.size() >= 2 && rest[0] == '/' && rest[1] == '/')) {
    // Special schemes accept any number of slashes before the authority.
    if (special) {
      while (!rest.empty() && is_slash(rest.front())) rest.remove_prefix(1);
    } else {
      rest.remove_prefix(2);
    }
    std::size_t end = 0;
    while (end < rest.size() && !is_slash(rest[end])) ++end;
    std::string_view authority = rest.substr(0, end);
    rest.remove_prefix(end);
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
      const auto userinfo = authority.substr(0, at);
      authority.remove_prefix(at + 1);
      const auto colon = userinfo.find(':');
      append_encoded(url.username, userinfo.substr(0, colon), EncodeSet::Userinfo);
      if (colon != std::string_view::npos) {
        std::string password;
        append_encoded(password, userinfo.substr(colon + 1), EncodeSet::Userinfo);
        if (!password.empty()) url.password = std::move(password);
      }
      if (authority.empty()) return Error{"credentials without a host"};
    }
    // The port follows the last ':' outside brackets.
    std::string_view host = authority;
    std::optional<std::string_view> port_text;
    bool in_brackets = false;
    for (std::size_t k = 0; k < authority.size(); ++k) {
      if (authority[k] == '[') in_brackets = true;
      else if (authority[k] == ']') in_brackets = false;
      else if (authority[k] == ':' && !in_brackets) {
        host = authority.substr(0, k);
        port_text = authority.substr(k + 1);
        break;
      }
    }
    if (port_text && host.empty()) return Error{"empty host"};
    if (auto parsed = parse_host(host, special != nullptr, url); !parsed) return std::move(parsed).take_error();
    if (port_text && !port_text->empty()) {
      std::uint32_t port = 0;
      for (char c : *port_text) {
        if (!is_digit(c)) return Error{"invalid port"};
        port = port * 10 + static_cast<std::uint32_t>(c - '0');
        if (port > 65535) return Error{"invalid port"};
      }
      if (!special || static_cast<int>(port) != special->default_port) url.port = static_cast<std::uint16_t>(port);
    }
    url.path = parse_path(rest, special != nullptr);
  } else if (!rest.empty() && rest.front() == '/') {
    url.path = parse_path(rest, false);
  } else {
    append_encoded(url.path, rest, EncodeSet::C0Control);  // an opaque path
  }
  if (has_query) {
    url.query.emplace();
    append_encoded(*url.query, query_text, special ? EncodeSet::SpecialQuery : EncodeSet::Query);
  }
  return url;
}

Result<Url> resolve(const Url& base, std::string_view raw) {
  std::string input = clean_input(raw);
  const bool special = base.is_special();
  auto is_slash = [&](char c) { return c == '/' || (special && c == '\\'); };
  if (const auto length = scheme_length(input)) {
    // "http:x" against an http base is still relative; any other scheme stands alone.
    const std::string_view after = std::string_view(input).substr(*length + 1);
    const bool same_scheme = to_lower(std::string_view(input).substr(0, *length)) == base.scheme;
    if (!special || !same_scheme || (after.size() >= 2 && is_slash(after[0]) && is_slash(after[1])))
      return parse(input);
    input.erase(0, *length + 1);
  }
  const bool opaque_path = !base.has_host() && (base.path.empty() || base.path[0] != '/');
  if (opaque_path && (input.empty() || input[0] != '#')) return Error{"missing scheme"};

  if (input.size() >= 2 && is_slash(input[0]) && is_slash(input[1])) return parse(base.scheme + ":" + input);
  std::string whole = authority_prefix(base);
  if (!input.empty() && is_slash(input[0])) {
    whole += input;
  } else if (!input.empty() && input[0] == '?') {
    whole += base.path + input;
  } else if (input.empty() || input[0] == '#') {
    whole += base.path;
    if (base.query) whole += "?" + *base.query;
    whole += input;
  } else {
    // Beside the base's last segment; the parser then folds "." and "..".
    const auto slash = base.path.rfind('/');
    whole += slash == std::string::npos ? "/" : base.path.substr(0, slash + 1);
    whole += input;
  }
  return parse(whole);
}

std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  auto decode = [](std::string_view text) {
    std::string plus;
    for (char c : text) plus += c == '+' ? ' ' : c;
    return unicode::decode_utf8_lossy(percent_decode(plus));
  };
  std::size_t start = 0;
  while (start <= query.size()) {
    auto end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const auto piece = query.substr(start, end - start);
    if (!piece.empty()) {
      const auto eq = piece.find('=');
      pairs.emplace_back(decode(piece.substr(0, eq)),
                         eq == std::string_view::npos ? std::string() : decode(piece.substr(eq + 1)));
    }
    start = end + 1;
  }
  return pairs;
}

std::string serialize(const Url& url) {
  std::string out = url.scheme + ":";
  if (url.has_host()) {
    out += "//";
    if (!url.username.empty() || url.password) {
      out += url.username;
      if (url.password) out += ":" + *url.password;
      out += "@";
    }
    out += url.host;
    if (url.port) out += ":" + std::to_string(*url.port);
  } else if (url.path.size() > 1 && url.path[0] == '/' && url.path[1] == '/') {
    // Without the "/." a path starting with "//" would read back as a host.
    out += "/.";
  }
  out += url.path;
  if (url.query) out += "?" + *url.query;
  if (url.fragment) out += "#" + *url.fragment;
  return out;
}

}  // namespace murmex::url
