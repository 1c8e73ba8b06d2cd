#include "brand/brand.h"

#include <array>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <system_error>

#include <fmt/core.h>

#include "common/json_errors.h"
#include "common/unicode.h"

namespace murmex::brand {
namespace {

// A strict reader for exactly the brand schema. It is hand-written rather than
// built on a general JSON parser because it must report the line and column
// where it stopped, reject repeated keys and read records depth first.
//
// It never skips over an unknown value: an undeclared key fails as soon as it
// is read, and a value of the wrong kind fails at its first byte (containers)
// or after its single token (scalars). Recursion therefore follows the fixed
// shape of the schema (at most three records deep), whatever the input holds.
// A record whose members are all texts: its keys in declared order and the
// member each one fills.
template <typename T, std::size_t N>
struct TextRecord {
  std::string_view type_name;
  std::array<std::string_view, N> keys;
  std::array<std::string T::*, N> members;
};

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // The error text with the position appended; only valid after a failure.
  std::string failure_text() const {
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < failure_at_ && i < text_.size(); ++i) {
      if (text_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    return fmt::format("{} at line {} column {}", failure_, line, failure_at_ - line_start + 1);
  }

  bool read_document(Brand& brand);

 private:
  bool fail(std::size_t at, std::string message) {
    failure_at_ = at;
    failure_ = std::move(message);
    return false;
  }
  bool fail(std::size_t at, Error error) { return fail(at, std::move(error.message)); }

  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }
  void skip_white_space() {
    while (!at_end()) {
      char c = peek();
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++pos_;
    }
  }
  // Skips white space and fails when the text ends before a value.
  bool start_value() {
    skip_white_space();
    if (at_end()) return fail(text_.size(), std::string("EOF while parsing a value"));
    return true;
  }

  bool read_string_token(std::string& out);
  bool read_escape(std::string& out);
  bool read_hex4(std::uint32_t& out);
  bool read_literal(std::string_view literal);
  bool read_number_description(std::string& description);
  bool invalid_type_here(std::string_view expected);

  bool read_text(std::string& out);
  bool read_bool(bool& out);
  bool read_text_list(std::vector<std::string>& out);
  bool read_writing_mode(WritingMode& out);

  template <std::size_t N, typename ReadMember>
  bool read_record(std::string_view type_name, const std::array<std::string_view, N>& keys, ReadMember&& read_member);
  template <typename T, std::size_t N>
  bool read_text_record(const TextRecord<T, N>& record, T& out) {
    return read_record(record.type_name, record.keys, [&](std::size_t i) { return read_text(out.*record.members[i]); });
  }

  bool read_brand(Brand& out);
  bool read_defaults(BrandDefaults& out);
  bool read_features(BrandFeatures& out);
  bool read_tray_colors(TrayColors& out);

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t failure_at_ = 0;
  std::string failure_;
};

bool Reader::read_hex4(std::uint32_t& out) {
  out = 0;
  for (int i = 0; i < 4; ++i) {
    if (at_end()) return fail(text_.size(), std::string("EOF while parsing a string"));
    char c = peek();
    std::uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<std::uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      return fail(pos_, std::string("invalid escape"));
    }
    out = out * 16 + digit;
    ++pos_;
  }
  return true;
}

// At the byte after a backslash.
bool Reader::read_escape(std::string& out) {
  if (at_end()) return fail(text_.size(), std::string("EOF while parsing a string"));
  char c = peek();
  ++pos_;
  switch (c) {
    case '"': out += '"'; return true;
    case '\\': out += '\\'; return true;
    case '/': out += '/'; return true;
    case 'b': out += '\b'; return true;
    case 'f': out += '\f'; return true;
    case 'n': out += '\n'; return true;
    case 'r': out += '\r'; return true;
    case 't': out += '\t'; return true;
    case 'u': break;
    default: return fail(pos_ - 1, std::string("invalid escape"));
  }
  std::uint32_t unit;
  if (!read_hex4(unit)) return false;
  if (unit >= 0xDC00 && unit <= 0xDFFF) return fail(pos_ - 1, std::string("lone leading surrogate in hex escape"));
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    if (text_.substr(pos_, 2) != "\\u") return fail(pos_, std::string("unexpected end of hex escape"));
    pos_ += 2;
    std::uint32_t low;
    if (!read_hex4(low)) return false;
    if (low < 0xDC00 || low > 0xDFFF) return fail(pos_ - 1, std::string("lone leading surrogate in hex escape"));
    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
  }
  unicode::append_utf8(out, static_cast<char32_t>(unit));
  return true;
}

// Length of the well-formed UTF-8 sequence at `pos`, or 0.
std::size_t utf8_sequence_length(std::string_view text, std::size_t pos) {
  auto byte = [&](std::size_t i) -> unsigned {
    return pos + i < text.size() ? static_cast<unsigned char>(text[pos + i]) : 0u;
  };
  auto continuation = [&](std::size_t i, unsigned low = 0x80, unsigned high = 0xBF) {
    unsigned b = byte(i);
    return b >= low && b <= high;
  };
  unsigned lead = byte(0);
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
  if (lead == 0xE0) return continuation(1, 0xA0) && continuation(2) ? 3 : 0;
  if (lead == 0xED) return continuation(1, 0x80, 0x9F) && continuation(2) ? 3 : 0;
  if (lead >= 0xE1 && lead <= 0xEF) return continuation(1) && continuation(2) ? 3 : 0;
  if (lead == 0xF0) return continuation(1, 0x90) && continuation(2) && continuation(3) ? 4 : 0;
  if (lead == 0xF4) return continuation(1, 0x80, 0x8F) && continuation(2) && continuation(3) ? 4 : 0;
  if (lead >= 0xF1 && lead <= 0xF3) return continuation(1) && continuation(2) && continuation(3) ? 4 : 0;
  return 0;
}

// At the opening quotation mark; leaves the position after the closing one.
bool Reader::read_string_token(std::string& out) {
  ++pos_;
  while (true) {
    if (at_end()) return fail(text_.size(), std::string("EOF while parsing a string"));
    unsigned char c = static_cast<unsigned char>(peek());
    if (c == '"') {
      ++pos_;
      return true;
    }
    if (c == '\\') {
      ++pos_;
      if (!read_escape(out)) return false;
    } else if (c < 0x20) {
      return fail(pos_, std::string("control character (\\u0000-\\u001F) found while parsing a string"));
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++pos_;
    } else {
      std::size_t length = utf8_sequence_length(text_, pos_);
      if (length == 0) return fail(pos_, std::string("invalid unicode code point"));
      out.append(text_.substr(pos_, length));
      pos_ += length;
    }
  }
}

bool Reader::read_literal(std::string_view literal) {
  for (char expected : literal) {
    if (at_end()) return fail(text_.size(), std::string("EOF while parsing a value"));
    if (peek() != expected) return fail(pos_, std::string("expected ident"));
    ++pos_;
  }
  return true;
}

// Reads a number token and names it as error texts do ("integer `5`").
bool Reader::read_number_description(std::string& description) {
  std::size_t start = pos_;
  auto digits = [&] {
    while (!at_end() && peek() >= '0' && peek() <= '9') ++pos_;
  };
  auto need_digit = [&] {
    if (at_end()) return fail(text_.size(), std::string("EOF while parsing a value"));
    if (peek() < '0' || peek() > '9') return fail(pos_, std::string("invalid number"));
    return true;
  };
  bool negative = peek() == '-';
  if (negative) ++pos_;
  if (!need_digit()) return false;
  if (peek() == '0') {
    ++pos_;
    if (!at_end() && peek() >= '0' && peek() <= '9') return fail(pos_, std::string("invalid number"));
  } else {
    digits();
  }
  bool integral = true;
  if (!at_end() && peek() == '.') {
    integral = false;
    ++pos_;
    if (!need_digit()) return false;
    digits();
  }
  if (!at_end() && (peek() == 'e' || peek() == 'E')) {
    integral = false;
    ++pos_;
    if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
    if (!need_digit()) return false;
    digits();
  }
  const char* first = text_.data() + start;
  const char* last = text_.data() + pos_;
  if (integral) {
    if (negative) {
      std::int64_t value = 0;
      auto [end, ec] = std::from_chars(first, last, value);
      if (ec == std::errc() && end == last) {
        description = json::describe_integer(value);
        return true;
      }
    } else {
      std::uint64_t value = 0;
      auto [end, ec] = std::from_chars(first, last, value);
      if (ec == std::errc() && end == last) {
        description = json::describe_unsigned(value);
        return true;
      }
    }
    // Too large for a 64-bit integer: read as a floating-point number.
  }
  double value = 0;
  auto [end, ec] = std::from_chars(first, last, value);
  if (ec != std::errc() || end != last) return fail(pos_ - 1, std::string("number out of range"));
  description = json::describe_float(value);
  return true;
}

// At the first byte of a value that is not of the expected kind: names what is
// there and fails. Containers are not entered.
bool Reader::invalid_type_here(std::string_view expected) {
  char c = peek();
  std::string found;
  switch (c) {
    case '{': return fail(pos_, json::invalid_type("map", expected));
    case '[': return fail(pos_, json::invalid_type("sequence", expected));
    case '"': {
      std::string value;
      if (!read_string_token(value)) return false;
      found = json::describe_string(value);
      break;
    }
    case 't':
      if (!read_literal("true")) return false;
      found = "boolean `true`";
      break;
    case 'f':
      if (!read_literal("false")) return false;
      found = "boolean `false`";
      break;
    case 'n':
      if (!read_literal("null")) return false;
      found = "null";
      break;
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        if (!read_number_description(found)) return false;
        break;
      }
      return fail(pos_, std::string("expected value"));
  }
  return fail(pos_ - 1, json::invalid_type(found, expected));
}

bool Reader::read_text(std::string& out) {
  if (!start_value()) return false;
  if (peek() != '"') return invalid_type_here("a string");
  out.clear();
  return read_string_token(out);
}

bool Reader::read_bool(bool& out) {
  if (!start_value()) return false;
  if (peek() == 't') {
    out = true;
    return read_literal("true");
  }
  if (peek() == 'f') {
    out = false;
    return read_literal("false");
  }
  return invalid_type_here("a boolean");
}

bool Reader::read_text_list(std::vector<std::string>& out) {
  if (!start_value()) return false;
  if (peek() != '[') return invalid_type_here("a sequence");
  ++pos_;
  out.clear();
  skip_white_space();
  if (!at_end() && peek() == ']') {
    ++pos_;
    return true;
  }
  while (true) {
    skip_white_space();
    if (at_end()) return fail(text_.size(), std::string("EOF while parsing a list"));
    std::string item;
    if (!read_text(item)) return false;
    out.push_back(std::move(item));
    skip_white_space();
    if (at_end()) return fail(text_.size(), std::string("EOF while parsing a list"));
    if (peek() == ']') {
      ++pos_;
      return true;
    }
    if (peek() != ',') return fail(pos_, std::string("expected `,` or `]`"));
    ++pos_;
    skip_white_space();
    if (!at_end() && peek() == ']') return fail(pos_, std::string("trailing comma"));
  }
}

bool Reader::read_writing_mode(WritingMode& out) {
  static constexpr std::array<std::string_view, 2> kNames = {"clinical_note", "letter"};
  if (!start_value()) return false;
  if (peek() != '"') return invalid_type_here("a string");
  std::string name;
  if (!read_string_token(name)) return false;
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (name == kNames[i]) {
      out = static_cast<WritingMode>(i);
      return true;
    }
  }
  return fail(pos_ - 1, json::unknown_variant(name, kNames));
}

// Reads one object as a record with the declared `keys`: each key once, none
// outside the list, and, when the object closes, the first key not seen in
// declared order is reported missing.
template <std::size_t N, typename ReadMember>
bool Reader::read_record(std::string_view type_name, const std::array<std::string_view, N>& keys,
                         ReadMember&& read_member) {
  if (!start_value()) return false;
  if (peek() != '{') return invalid_type_here(fmt::format("struct {}", type_name));
  ++pos_;
  std::array<bool, N> seen{};
  skip_white_space();
  if (!at_end() && peek() == '}') {
    ++pos_;
  } else {
    while (true) {
      skip_white_space();
      if (at_end()) return fail(text_.size(), std::string("EOF while parsing an object"));
      if (peek() != '"') return fail(pos_, std::string("key must be a string"));
      std::string key;
      if (!read_string_token(key)) return false;
      std::size_t index = N;
      for (std::size_t i = 0; i < N; ++i) {
        if (keys[i] == key) {
          index = i;
          break;
        }
      }
      if (index == N) return fail(pos_ - 1, json::unknown_field(key, keys));
      if (seen[index]) return fail(pos_ - 1, json::duplicate_field(key));
      seen[index] = true;
      skip_white_space();
      if (at_end()) return fail(text_.size(), std::string("EOF while parsing an object"));
      if (peek() != ':') return fail(pos_, std::string("expected `:`"));
      ++pos_;
      if (!read_member(index)) return false;
      skip_white_space();
      if (at_end()) return fail(text_.size(), std::string("EOF while parsing an object"));
      if (peek() == '}') {
        ++pos_;
        break;
      }
      if (peek() != ',') return fail(pos_, std::string("expected `,` or `}`"));
      ++pos_;
      skip_white_space();
      if (!at_end() && peek() == '}') return fail(pos_, std::string("trailing comma"));
    }
  }
  for (std::size_t i = 0; i < N; ++i) {
    if (!seen[i]) return fail(pos_ - 1, json::missing_field(keys[i]));
  }
  return true;
}

constexpr TextRecord<BrandUrls, 5> kUrls = {
    "BrandUrls",
    {"site", "download", "offlineDownload", "phraseSite", "updaterManifest"},
    {&BrandUrls::site, &BrandUrls::download, &BrandUrls::offline_download, &BrandUrls::phrase_site,
     &BrandUrls::updater_manifest},
};

constexpr TextRecord<BrandIcons, 7> kIcons = {
    "BrandIcons",
    {"appIcons", "trayIcons", "markSvg", "markSvg16", "appTileSvg", "appTile16Svg", "traySvg16"},
    {&BrandIcons::app_icons, &BrandIcons::tray_icons, &BrandIcons::mark_svg, &BrandIcons::mark_svg16,
     &BrandIcons::app_tile_svg, &BrandIcons::app_tile16_svg, &BrandIcons::tray_svg16},
};

constexpr TextRecord<BrandColors, 8> kColors = {
    "BrandColors",
    {"accent", "accentText", "mark", "markStructure", "tray", "accentDark", "markDark", "markStructureDark"},
    {&BrandColors::accent, &BrandColors::accent_text, &BrandColors::mark, &BrandColors::mark_structure,
     &BrandColors::tray, &BrandColors::accent_dark, &BrandColors::mark_dark, &BrandColors::mark_structure_dark},
};

constexpr TextRecord<TrayTone, 2> kTrayTone = {
    "TrayTone",
    {"structure", "voice"},
    {&TrayTone::structure, &TrayTone::voice},
};

bool Reader::read_defaults(BrandDefaults& out) {
  static constexpr std::array<std::string_view, 1> kKeys = {"writingMode"};
  return read_record("BrandDefaults", kKeys, [&](std::size_t) { return read_writing_mode(out.writing_mode); });
}

bool Reader::read_features(BrandFeatures& out) {
  static constexpr std::array<std::string_view, 2> kKeys = {"clinical", "medicalDictionary"};
  return read_record("BrandFeatures", kKeys,
                     [&](std::size_t i) { return read_bool(i == 0 ? out.clinical : out.medical_dictionary); });
}

bool Reader::read_tray_colors(TrayColors& out) {
  static constexpr std::array<std::string_view, 3> kKeys = {"onDark", "onLight", "colored"};
  return read_record("TrayColors", kKeys, [&](std::size_t i) {
    switch (i) {
      case 0: return read_text_record(kTrayTone, out.on_dark);
      case 1: return read_text_record(kTrayTone, out.on_light);
      default: return read_text(out.colored);
    }
  });
}

bool Reader::read_brand(Brand& out) {
  static constexpr std::array<std::string_view, 22> kKeys = {
      "id",          "name",        "tagline",    "identifier",     "binaryName",    "publisher",
      "copyright",   "deepLinkScheme", "packExtension", "acceptedPackExtensions", "packFormat",
      "portableMarker", "urls",     "supportEmail", "defaults",     "features",      "starterPack",
      "readme",      "theme",       "icons",      "colors",         "trayColors",
  };
  return read_record("Brand", kKeys, [&](std::size_t i) {
    switch (i) {
      case 0: return read_text(out.id);
      case 1: return read_text(out.name);
      case 2: return read_text(out.tagline);
      case 3: return read_text(out.identifier);
      case 4: return read_text(out.binary_name);
      case 5: return read_text(out.publisher);
      case 6: return read_text(out.copyright);
      case 7: return read_text(out.deep_link_scheme);
      case 8: return read_text(out.pack_extension);
      case 9: return read_text_list(out.accepted_pack_extensions);
      case 10: return read_text(out.pack_format);
      case 11: return read_text(out.portable_marker);
      case 12: return read_text_record(kUrls, out.urls);
      case 13: return read_text(out.support_email);
      case 14: return read_defaults(out.defaults);
      case 15: return read_features(out.features);
      case 16: return read_text(out.starter_pack);
      case 17: return read_text(out.readme);
      case 18: return read_text(out.theme);
      case 19: return read_text_record(kIcons, out.icons);
      case 20: return read_text_record(kColors, out.colors);
      default: return read_tray_colors(out.tray_colors);
    }
  });
}

bool Reader::read_document(Brand& brand) {
  if (!read_brand(brand)) return false;
  skip_white_space();
  if (!at_end()) return fail(pos_, std::string("trailing characters"));
  return true;
}

std::atomic<std::size_t> g_load_count{0};

}  // namespace

Result<Brand> parse_brand(std::string_view text) {
  Reader reader(text);
  Brand brand;
  if (!reader.read_document(brand)) return Error{reader.failure_text()};
  return brand;
}

Brand load_brand(std::string_view text) {
  auto parsed = parse_brand(text);
  if (!parsed) {
    fmt::print(stderr, "invalid brand config: {}\n", parsed.error());
    std::fflush(stderr);
    std::exit(EXIT_FAILURE);
  }
  return std::move(parsed).value();
}

Brand load_brand() { return load_brand(brand_text()); }

const Brand& brand() {
  // Built once under the static-initialisation guard (concurrent first callers
  // wait) and deliberately never destroyed: callers keep references to its
  // texts, possibly from threads still running while the process exits.
  static const Brand* const instance = [] {
    g_load_count.fetch_add(1, std::memory_order_relaxed);
    return new Brand(load_brand());
  }();
  return *instance;
}

std::size_t brand_load_count() { return g_load_count.load(std::memory_order_relaxed); }

}  // namespace murmex::brand
