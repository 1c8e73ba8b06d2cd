#include "phrases/pack_format.h"

#include <cstdint>
#include <span>
#include <optional>
#include <unordered_set>

#include <fmt/core.h>

#include "common/ascii.h"
#include "common/json_record.h"
#include "common/result.h"
#include "common/rfc3339.h"
#include "common/unicode.h"
#include "common/url.h"

namespace murmex::phrases {

const char* import_error_code_name(ImportErrorCode code) {
  switch (code) {
    case ImportErrorCode::BadLink: return "bad_link";
    case ImportErrorCode::BadEncoding: return "bad_encoding";
    case ImportErrorCode::TooLarge: return "too_large";
    case ImportErrorCode::HostNotAllowed: return "host_not_allowed";
    case ImportErrorCode::FetchFailed: return "fetch_failed";
    case ImportErrorCode::BadPack: return "bad_pack";
  }
  return "";
}

std::string ImportError::text() const {
  if (detail.empty()) return fmt::format("import:{}", import_error_code_name(code));
  return fmt::format("import:{}|{}", import_error_code_name(code), detail);
}

ImportError bad_pack_error(std::string detail) { return ImportError{ImportErrorCode::BadPack, std::move(detail)}; }

namespace {

// ---- the raw document ------------------------------------------------------
// Read through field tables that refuse unknown keys and take only the object
// form, so nesting is bounded by the records and a value of the wrong kind is
// refused before anything inside it is read.

struct RawPlaceholder {
  std::string name;
  std::string type;
  std::optional<std::vector<std::string>> options;
};

struct RawProvenance {
  std::string license;
  std::string contributor;
  std::optional<std::string> source_url;
  std::string reviewed_at;
  std::optional<std::string> attribution;
};

struct RawPhrase {
  std::string id;
  std::uint64_t revision = 0;
  std::string key;
  std::vector<std::string> aliases;
  std::string expansion;
  std::optional<std::vector<RawPlaceholder>> placeholders;
  RawProvenance provenance;
};

struct RawPack {
  std::string format;
  std::uint64_t schema_version = 0;
  std::string id;
  std::string version;
  std::optional<std::string> created_at;
  std::vector<RawPhrase> phrases;
};

const json::RecordSpec& json_fields(const RawPlaceholder*);
const json::RecordSpec& json_fields(const RawProvenance*);
const json::RecordSpec& json_fields(const RawPhrase*);
const json::RecordSpec& json_fields(const RawPack*);

constexpr json::FieldSpec kRawPlaceholderFields[] = {
    json::field<&RawPlaceholder::name>("name", json::required),
    json::field<&RawPlaceholder::type>("type", json::required),
    json::field<&RawPlaceholder::options>("options"),
};
constexpr json::FieldSpec kRawProvenanceFields[] = {
    json::field<&RawProvenance::license>("license", json::required),
    json::field<&RawProvenance::contributor>("contributor", json::required),
    json::field<&RawProvenance::source_url>("sourceUrl"),
    json::field<&RawProvenance::reviewed_at>("reviewedAt", json::required),
    json::field<&RawProvenance::attribution>("attribution"),
};
constexpr json::FieldSpec kRawPhraseFields[] = {
    json::field<&RawPhrase::id>("id", json::required),
    json::field<&RawPhrase::revision>("revision", json::required),
    json::field<&RawPhrase::key>("key", json::required),
    json::field<&RawPhrase::aliases>("aliases", json::required),
    json::field<&RawPhrase::expansion>("expansion", json::required),
    json::field<&RawPhrase::placeholders>("placeholders"),
    json::field<&RawPhrase::provenance>("provenance", json::required),
};
constexpr json::FieldSpec kRawPackFields[] = {
    json::field<&RawPack::format>("format", json::required),
    json::field<&RawPack::schema_version>("schemaVersion", json::required),
    json::field<&RawPack::id>("id", json::required),
    json::field<&RawPack::version>("version", json::required),
    json::field<&RawPack::created_at>("createdAt"),
    json::field<&RawPack::phrases>("phrases", json::required),
};

constexpr json::RecordSpec strict_record(std::string_view name, std::span<const json::FieldSpec> fields) {
  return json::RecordSpec{name, fields, json::UnknownKeys::Refuse, json::Forms::ObjectOnly};
}

const json::RecordSpec& json_fields(const RawPlaceholder*) {
  static constexpr json::RecordSpec spec = strict_record("RawPlaceholder", kRawPlaceholderFields);
  return spec;
}
const json::RecordSpec& json_fields(const RawProvenance*) {
  static constexpr json::RecordSpec spec = strict_record("RawProvenance", kRawProvenanceFields);
  return spec;
}
const json::RecordSpec& json_fields(const RawPhrase*) {
  static constexpr json::RecordSpec spec = strict_record("RawPhrase", kRawPhraseFields);
  return spec;
}
const json::RecordSpec& json_fields(const RawPack*) {
  static constexpr json::RecordSpec spec = strict_record("RawPack", kRawPackFields);
  return spec;
}

// ---- the rules -------------------------------------------------------------

bool is_disallowed(char32_t c, bool multiline) {
  if (multiline && (c == U'\t' || c == U'\n')) return false;
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
         c == 0xFEFF;
}

bool is_blank(std::string_view text) { return unicode::trim(text).empty(); }

bool is_pack_id(std::string_view id) {
  if (id.empty() || id.size() > 100) return false;
  auto allowed = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; };
  if (id.front() == '-') return false;
  for (char c : id)
    if (!allowed(c)) return false;
  return true;
}

// Runs one check and, on failure, returns its error from the enclosing function.
#define PACK_TRY(var, expr)                                          \
  auto var = (expr);                                                 \
  if (!var) return var.error();

}  // namespace

ImportResult<std::string> check_pack_text(std::string_view label, std::string_view text, bool multiline,
                                          std::size_t min, std::size_t max) {
  std::string kept;
  if (multiline) {
    kept.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r') {
        kept += '\n';
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      } else {
        kept += text[i];
      }
    }
  } else {
    kept = std::string(text);
  }
  std::size_t pos = 0, count = 0;
  while (pos < kept.size()) {
    const char32_t c = unicode::next_code_point(kept, pos);
    if (is_disallowed(c, multiline))
      return bad_pack_error(fmt::format("{}: contains a disallowed character U+{:04X}", label,
                                        static_cast<std::uint32_t>(c)));
    ++count;
  }
  if (count < min || count > max)
    return bad_pack_error(fmt::format("{}: length {} is outside {}..={}", label, count, min, max));
  return kept;
}

bool is_dotted_version(std::string_view text) {
  int parts = 0;
  std::size_t start = 0;
  for (;;) {
    const auto dot = text.find('.', start);
    const auto part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty() || part.find_first_not_of("0123456789") != std::string_view::npos) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts == 3;
}

bool is_valid_phrase_key(std::string_view text) {
  if (text.empty() || text.size() > 64) return false;
  for (char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

ImportResult<void> check_rfc3339(std::string_view label, std::string_view text) {
  if (!is_rfc3339_date_time(text)) return bad_pack_error(fmt::format("{}: not an RFC 3339 date-time", label));
  return {};
}

ImportResult<ValidatedPack> validate_phrase_pack(std::string_view document) {
  if (document.size() > MAX_PACK_BYTES)
    return ImportError{ImportErrorCode::TooLarge,
                       fmt::format("pack is {} bytes (max {})", document.size(), MAX_PACK_BYTES)};
  auto raw = json::read_text<RawPack>(document);
  if (!raw) return bad_pack_error(fmt::format("not a phrase pack ({})", raw.error()));
  const RawPack& pack = *raw;
  if (pack.format != kPackFormat) return bad_pack_error(fmt::format("format: must be \"{}\"", kPackFormat));
  if (pack.schema_version != 1)
    return bad_pack_error(fmt::format("schemaVersion: {} is not supported (expected 1)", pack.schema_version));
  if (!is_pack_id(pack.id)) return bad_pack_error("id: must match ^[a-z0-9][a-z0-9-]{0,99}$");
  if (!is_dotted_version(pack.version) || pack.version.size() > 64)
    return bad_pack_error("version: must look like 1.2.3");
  if (pack.created_at) {
    PACK_TRY(created, check_rfc3339("createdAt", *pack.created_at));
  }
  if (pack.phrases.empty() || pack.phrases.size() > 500)
    return bad_pack_error(fmt::format("phrases: {} phrases (must be 1..=500)", pack.phrases.size()));

  ValidatedPack result{pack.id, pack.version, {}};
  result.phrases.reserve(pack.phrases.size());
  std::unordered_set<std::string> ids, keys;
  for (std::size_t i = 0; i < pack.phrases.size(); ++i) {
    const RawPhrase& raw_phrase = pack.phrases[i];
    auto label = [i](std::string_view field) { return fmt::format("phrases[{}].{}", i, field); };
    ValidatedPhrase phrase;

    PACK_TRY(id, check_pack_text(label("id"), raw_phrase.id, false, 1, 100));
    if (!ids.insert(*id).second) return bad_pack_error(label("id") + ": duplicate phrase id");
    phrase.id = std::move(*id);

    if (raw_phrase.revision == 0) return bad_pack_error(label("revision") + ": must be >= 1");
    // The library stores revisions as signed 64-bit integers.
    if (raw_phrase.revision > static_cast<std::uint64_t>(INT64_MAX))
      return bad_pack_error(label("revision") + ": must be at most 9223372036854775807");
    phrase.revision = raw_phrase.revision;

    if (!is_valid_phrase_key(raw_phrase.key))
      return bad_pack_error(label("key") + ": must match ^[a-zA-Z0-9_-]{1,64}$ (no leading dot)");
    if (!keys.insert(ascii::to_lower(raw_phrase.key)).second)
      return bad_pack_error(fmt::format("{}: .{} appears more than once in this pack", label("key"), raw_phrase.key));
    phrase.key = raw_phrase.key;

    if (raw_phrase.aliases.size() > 20) return bad_pack_error(label("aliases") + ": at most 20 aliases");
    for (std::size_t a = 0; a < raw_phrase.aliases.size(); ++a) {
      const std::string alias_label = label(fmt::format("aliases[{}]", a));
      PACK_TRY(alias, check_pack_text(alias_label, raw_phrase.aliases[a], false, 1, 120));
      const auto& text = *alias;
      if (is_blank(text)) return bad_pack_error(alias_label + ": blank alias");
      for (const auto& earlier : phrase.aliases)
        if (earlier == text) return bad_pack_error(alias_label + ": duplicate alias");
      phrase.aliases.push_back(text);
    }

    PACK_TRY(expansion, check_pack_text(label("expansion"), raw_phrase.expansion, true, 1, 20000));
    if (is_blank(*expansion)) return bad_pack_error(label("expansion") + ": blank expansion");
    phrase.expansion = std::move(*expansion);

    if (raw_phrase.placeholders) {
      const auto& placeholders = *raw_phrase.placeholders;
      if (placeholders.size() > 100) return bad_pack_error(label("placeholders") + ": at most 100");
      for (std::size_t p = 0; p < placeholders.size(); ++p) {
        const std::string base = label(fmt::format("placeholders[{}]", p));
        PACK_TRY(name, check_pack_text(base + ".name", placeholders[p].name, false, 1, 100));
        const auto& type = placeholders[p].type;
        if (type != "text" && type != "number" && type != "date" && type != "choice")
          return bad_pack_error(base + ".type: unknown type");
        if (placeholders[p].options) {
          const auto& options = *placeholders[p].options;
          if (options.size() > 50) return bad_pack_error(base + ".options: at most 50");
          for (std::size_t o = 0; o < options.size(); ++o) {
            PACK_TRY(option, check_pack_text(fmt::format("{}.options[{}]", base, o), options[o], false, 0, 200));
          }
        }
      }
    }

    const RawProvenance& provenance = raw_phrase.provenance;
    PACK_TRY(license, check_pack_text(label("provenance.license"), provenance.license, false, 1, 100));
    PACK_TRY(contributor, check_pack_text(label("provenance.contributor"), provenance.contributor, false, 1, 200));
    PACK_TRY(reviewed, check_rfc3339(label("provenance.reviewedAt"), provenance.reviewed_at));
    if (provenance.source_url) {
      const std::string url_label = label("provenance.sourceUrl");
      PACK_TRY(source, check_pack_text(url_label, *provenance.source_url, false, 1, 2000));
      auto parsed = url::parse(*source);
      if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https"))
        return bad_pack_error(url_label + ": must be an absolute http(s) URL");
    }
    if (provenance.attribution) {
      PACK_TRY(attribution, check_pack_text(label("provenance.attribution"), *provenance.attribution, true, 0, 2000));
    }
    phrase.license = std::move(*license);
    phrase.contributor = std::move(*contributor);
    result.phrases.push_back(std::move(phrase));
  }
  return result;
}

#undef PACK_TRY

}  // namespace murmex::phrases
