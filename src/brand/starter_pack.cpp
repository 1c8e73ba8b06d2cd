#include "brand/starter_pack.h"

#include <fmt/format.h>

#include "common/fatal.h"
#include "common/json_record.h"
#include "common/unicode.h"

namespace murmex::brand {

const json::RecordSpec& json_fields(const StarterPhrase*);

namespace {

struct StarterPack {
  std::string comment;
  std::vector<StarterPhrase> phrases;
};
const json::RecordSpec& json_fields(const StarterPack*);

using json::field;
using json::required;

constexpr json::FieldSpec kPhraseFields[] = {
    field<&StarterPhrase::key>("key", required),
    field<&StarterPhrase::aliases>("aliases", required),
    field<&StarterPhrase::expansion>("expansion", required),
};
constexpr json::FieldSpec kPackFields[] = {
    field<&StarterPack::comment>("comment"),
    field<&StarterPack::phrases>("phrases", required),
};
constexpr json::RecordSpec kPhrase{"StarterPhrase", kPhraseFields, json::UnknownKeys::Refuse,
                                   json::Forms::ObjectOnly};
constexpr json::RecordSpec kPack{"StarterPack", kPackFields, json::UnknownKeys::Ignore, json::Forms::ObjectOnly};

const json::RecordSpec& json_fields(const StarterPack*) { return kPack; }

}  // namespace

const json::RecordSpec& json_fields(const StarterPhrase*) { return kPhrase; }

Result<std::vector<StarterPhrase>> parse_starter_pack_text(std::string_view text) {
  auto pack = json::read_text<StarterPack>(text);
  if (!pack) return std::move(pack).take_error();
  std::vector<StarterPhrase> phrases = std::move(pack->phrases);
  for (auto& phrase : phrases) {
    phrase.key = unicode::to_lower(phrase.key);
    for (auto& alias : phrase.aliases) alias = unicode::to_lower(alias);
  }
  return phrases;
}

std::vector<StarterPhrase> load_starter_pack(std::string_view text) {
  auto phrases = parse_starter_pack_text(text);
  if (!phrases) fatal(fmt::format("invalid starter pack: {}", phrases.error()));
  return std::move(phrases).value();
}

std::vector<StarterPhrase> parse_starter_pack() { return load_starter_pack(starter_pack_text()); }

}  // namespace murmex::brand
