#include "phrases/pack_format.h"

#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace murmex::phrases {
namespace {

using Json = nlohmann::ordered_json;

Json valid_pack() {
  return Json::parse(R"({
    "format": "murmex.phrase-pack",
    "schemaVersion": 1,
    "id": "cardio-basics",
    "version": "1.0.0",
    "createdAt": "2024-05-01T10:00:00Z",
    "phrases": [
      {"id": "p-1", "revision": 3, "key": "rosneg", "aliases": ["review negative", "ros neg"],
       "expansion": "ROS negative.\r\nNo chest pain.",
       "placeholders": [{"name": "Date", "type": "date", "options": null}],
       "provenance": {"license": "CC-BY-4.0", "contributor": "Dr. A", "sourceUrl": "https://example.org/p1",
                      "reviewedAt": "2024-04-01T00:00:00Z", "attribution": "From the cardio team"}},
      {"id": "p-2", "revision": 1, "key": "Sig_2", "aliases": [], "expansion": "Take\tdaily",
       "provenance": {"license": "MIT", "contributor": "B", "reviewedAt": "2024-04-01 08:00:00+02:00"}}
    ]
  })");
}

std::string text_of(const ImportResult<ValidatedPack>& result) {
  if (!result) return result.error().text();
  return "ok";
}

TEST(PackFormat, ValidPackKeepsWhatImportNeeds) {
  const auto result = validate_phrase_pack(valid_pack().dump());
  ASSERT_EQ(text_of(result), "ok");
  const auto& pack = *result;
  EXPECT_EQ(pack.id, "cardio-basics");
  EXPECT_EQ(pack.version, "1.0.0");
  ASSERT_EQ(pack.phrases.size(), 2u);
  EXPECT_EQ(pack.phrases[0].expansion, "ROS negative.\nNo chest pain.");
  EXPECT_EQ(pack.phrases[0].aliases, (std::vector<std::string>{"review negative", "ros neg"}));
  EXPECT_EQ(pack.phrases[0].revision, 3u);
  EXPECT_EQ(pack.phrases[1].key, "Sig_2");
  EXPECT_EQ(pack.phrases[1].license, "MIT");
  EXPECT_EQ(pack.phrases[1].contributor, "B");
}

// The first failing rule decides, with its exact text.
TEST(PackFormat, FirstFailingRuleForEachPatch) {
  struct Case {
    const char* name;
    std::function<void(Json&)> patch;
    std::string expected;
  };
  auto phrase = [](Json& p, int i) -> Json& { return p["phrases"][i]; };
  std::vector<Json> many(501, valid_pack()["phrases"][1]);
  for (std::size_t i = 0; i < many.size(); ++i) {
    many[i]["id"] = "id" + std::to_string(i);
    many[i]["key"] = "k" + std::to_string(i);
  }
  const std::vector<Case> cases = {
      {"format", [](Json& p) { p["format"] = "Murmex.phrase-pack"; }, "import:bad_pack|format: must be \"murmex.phrase-pack\""},
      {"format before version", [](Json& p) { p["format"] = "x"; p["version"] = "1.2"; },
       "import:bad_pack|format: must be \"murmex.phrase-pack\""},
      {"schema 2", [](Json& p) { p["schemaVersion"] = 2; },
       "import:bad_pack|schemaVersion: 2 is not supported (expected 1)"},
      {"schema fraction", [](Json& p) { p["schemaVersion"] = 1.0; },
       "import:bad_pack|not a phrase pack (invalid type: floating point `1.0`, expected u64 at line 1 column 50)"},
      {"schema string", [](Json& p) { p["schemaVersion"] = "1"; },
       "import:bad_pack|not a phrase pack (invalid type: string \"1\", expected u64 at line 1 column 50)"},
      {"schema negative", [](Json& p) { p["schemaVersion"] = -1; },
       "import:bad_pack|not a phrase pack (invalid value: integer `-1`, expected u64 at line 1 column 49)"},
      {"id upper", [](Json& p) { p["id"] = "Cardio"; }, "import:bad_pack|id: must match ^[a-z0-9][a-z0-9-]{0,99}$"},
      {"id hyphen first", [](Json& p) { p["id"] = "-x"; }, "import:bad_pack|id: must match ^[a-z0-9][a-z0-9-]{0,99}$"},
      {"id underscore", [](Json& p) { p["id"] = "a_b"; }, "import:bad_pack|id: must match ^[a-z0-9][a-z0-9-]{0,99}$"},
      {"id 101", [](Json& p) { p["id"] = std::string(101, 'a'); },
       "import:bad_pack|id: must match ^[a-z0-9][a-z0-9-]{0,99}$"},
      {"id one letter, trailing hyphen, digit first", [](Json& p) { p["id"] = "9-"; }, "ok"},
      {"version two parts", [](Json& p) { p["version"] = "1.2"; }, "import:bad_pack|version: must look like 1.2.3"},
      {"version four parts", [](Json& p) { p["version"] = "1.2.3.4"; }, "import:bad_pack|version: must look like 1.2.3"},
      {"version letter", [](Json& p) { p["version"] = "1.2.a"; }, "import:bad_pack|version: must look like 1.2.3"},
      {"version leading space", [](Json& p) { p["version"] = " 1.2.3"; }, "import:bad_pack|version: must look like 1.2.3"},
      {"version trailing dot", [](Json& p) { p["version"] = "1.2.3."; }, "import:bad_pack|version: must look like 1.2.3"},
      {"version 65 bytes", [](Json& p) { p["version"] = std::string(61, '1') + ".2.3"; },
       "import:bad_pack|version: must look like 1.2.3"},
      {"version leading zeros", [](Json& p) { p["version"] = "01.002.3"; }, "ok"},
      {"createdAt date only", [](Json& p) { p["createdAt"] = "2024-05-01"; },
       "import:bad_pack|createdAt: not an RFC 3339 date-time"},
      {"createdAt null", [](Json& p) { p["createdAt"] = nullptr; }, "ok"},
      {"createdAt absent", [](Json& p) { p.erase("createdAt"); }, "ok"},
      {"createdAt lower t", [](Json& p) { p["createdAt"] = "2024-05-01t10:00:00z"; }, "ok"},
      {"no phrases", [](Json& p) { p["phrases"] = Json::array(); },
       "import:bad_pack|phrases: 0 phrases (must be 1..=500)"},
      {"501 phrases", [&](Json& p) { p["phrases"] = many; }, "import:bad_pack|phrases: 501 phrases (must be 1..=500)"},
      {"duplicate phrase id", [&](Json& p) { phrase(p, 1)["id"] = "p-1"; },
       "import:bad_pack|phrases[1].id: duplicate phrase id"},
      {"ids differ by case", [&](Json& p) { phrase(p, 1)["id"] = "P-1"; }, "ok"},
      {"id with newline", [&](Json& p) { phrase(p, 0)["id"] = "a\nb"; },
       "import:bad_pack|phrases[0].id: contains a disallowed character U+000A"},
      {"revision 0", [&](Json& p) { phrase(p, 0)["revision"] = 0; }, "import:bad_pack|phrases[0].revision: must be >= 1"},
      {"revision beyond the database's integer range", [&](Json& p) { phrase(p, 0)["revision"] = 9223372036854775808ull; },
       "import:bad_pack|phrases[0].revision: must be at most 9223372036854775807"},
      {"largest stored revision", [&](Json& p) { phrase(p, 0)["revision"] = 9223372036854775807ull; }, "ok"},
      {"key with dot", [&](Json& p) { phrase(p, 0)["key"] = ".rosneg"; },
       "import:bad_pack|phrases[0].key: must match ^[a-zA-Z0-9_-]{1,64}$ (no leading dot)"},
      {"key repeated by case", [&](Json& p) { phrase(p, 1)["key"] = "ROSNEG"; },
       "import:bad_pack|phrases[1].key: .ROSNEG appears more than once in this pack"},
      {"21 aliases", [&](Json& p) { phrase(p, 0)["aliases"] = Json(std::vector<std::string>(21, "\t")); },
       "import:bad_pack|phrases[0].aliases: at most 20 aliases"},
      {"alias tab", [&](Json& p) { phrase(p, 0)["aliases"][1] = "a\tb"; },
       "import:bad_pack|phrases[0].aliases[1]: contains a disallowed character U+0009"},
      {"alias blank", [&](Json& p) { phrase(p, 0)["aliases"][1] = "   "; },
       "import:bad_pack|phrases[0].aliases[1]: blank alias"},
      {"alias repeat", [&](Json& p) { phrase(p, 0)["aliases"][1] = "review negative"; },
       "import:bad_pack|phrases[0].aliases[1]: duplicate alias"},
      {"aliases differ by case", [&](Json& p) { phrase(p, 0)["aliases"][1] = "Review Negative"; }, "ok"},
      {"alias 121", [&](Json& p) { phrase(p, 0)["aliases"][0] = std::string(121, 'a'); },
       "import:bad_pack|phrases[0].aliases[0]: length 121 is outside 1..=120"},
      {"blank expansion", [&](Json& p) { phrase(p, 0)["expansion"] = "\r\n \n"; },
       "import:bad_pack|phrases[0].expansion: blank expansion"},
      {"expansion U+2028 before length", [&](Json& p) { phrase(p, 0)["expansion"] = std::string(20001, 'x') + "\u2028"; },
       "import:bad_pack|phrases[0].expansion: contains a disallowed character U+2028"},
      {"expansion BOM char", [&](Json& p) { phrase(p, 0)["expansion"] = "a\uFEFF"; },
       "import:bad_pack|phrases[0].expansion: contains a disallowed character U+FEFF"},
      {"expansion 20001 after CRLF folding",
       [&](Json& p) { phrase(p, 0)["expansion"] = std::string(19999, 'x') + "\r\n\r\n"; },
       "import:bad_pack|phrases[0].expansion: length 20001 is outside 1..=20000"},
      {"101 placeholders", [&](Json& p) { phrase(p, 0)["placeholders"] = Json(std::vector<Json>(101, phrase(p, 0)["placeholders"][0])); },
       "import:bad_pack|phrases[0].placeholders: at most 100"},
      {"placeholder type case", [&](Json& p) { phrase(p, 0)["placeholders"][0]["type"] = "Date"; },
       "import:bad_pack|phrases[0].placeholders[0].type: unknown type"},
      {"placeholder name empty", [&](Json& p) { phrase(p, 0)["placeholders"][0]["name"] = ""; },
       "import:bad_pack|phrases[0].placeholders[0].name: length 0 is outside 1..=100"},
      {"51 options", [&](Json& p) { phrase(p, 0)["placeholders"][0]["options"] = Json(std::vector<std::string>(51)); },
       "import:bad_pack|phrases[0].placeholders[0].options: at most 50"},
      {"empty option", [&](Json& p) { phrase(p, 0)["placeholders"][0]["options"] = {""}; }, "ok"},
      {"option control", [&](Json& p) { phrase(p, 0)["placeholders"][0]["options"] = {"ok", "\x7f"}; },
       "import:bad_pack|phrases[0].placeholders[0].options[1]: contains a disallowed character U+007F"},
      {"empty license", [&](Json& p) { phrase(p, 0)["provenance"]["license"] = ""; },
       "import:bad_pack|phrases[0].provenance.license: length 0 is outside 1..=100"},
      {"reviewedAt", [&](Json& p) { phrase(p, 0)["provenance"]["reviewedAt"] = "yesterday"; },
       "import:bad_pack|phrases[0].provenance.reviewedAt: not an RFC 3339 date-time"},
      {"sourceUrl ftp", [&](Json& p) { phrase(p, 0)["provenance"]["sourceUrl"] = "ftp://example.org/x"; },
       "import:bad_pack|phrases[0].provenance.sourceUrl: must be an absolute http(s) URL"},
      {"sourceUrl relative", [&](Json& p) { phrase(p, 0)["provenance"]["sourceUrl"] = "/x/y"; },
       "import:bad_pack|phrases[0].provenance.sourceUrl: must be an absolute http(s) URL"},
      {"empty attribution", [&](Json& p) { phrase(p, 0)["provenance"]["attribution"] = ""; }, "ok"},
      {"unknown phrase key", [&](Json& p) { phrase(p, 1)["title"] = "x"; },
       "import:bad_pack|not a phrase pack (unknown field `title`, expected one of `id`, `revision`, `key`, `aliases`, "
       "`expansion`, `placeholders`, `provenance` at line 1 column 667)"},
      {"unknown placeholder key", [&](Json& p) { phrase(p, 0)["placeholders"][0]["hint"] = 1; },
       "import:bad_pack|not a phrase pack (unknown field `hint`, expected one of `name`, `type`, `options` at line 1 "
       "column 326)"},
      {"missing provenance", [&](Json& p) { phrase(p, 1).erase("provenance"); },
       "import:bad_pack|not a phrase pack (missing field `provenance` at line 1 column 570)"},
      {"wrong record shape", [&](Json& p) { phrase(p, 1)["provenance"] = "x"; },
       "import:bad_pack|not a phrase pack (invalid type: string \"x\", expected struct RawProvenance at line 1 column "
       "586)"},
  };
  for (const auto& c : cases) {
    Json pack = valid_pack();
    c.patch(pack);
    EXPECT_EQ(text_of(validate_phrase_pack(pack.dump())), c.expected) << c.name;
  }
}

TEST(PackFormat, ReadingFaultsOnTheRawText) {
  const std::string good = valid_pack().dump();
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  std::string duplicated = good;
  duplicated.replace(1, 0, "\"id\":\"x\",");
  const Case cases[] = {
      {"byte-order mark", "\xEF\xBB\xBF" + good, "import:bad_pack|not a phrase pack (expected value at line 1 column 1)"},
      {"trailing bytes", good + " x", "import:bad_pack|not a phrase pack (trailing characters at line 1 column 664)"},
      {"trailing white space", good + " \r\n\t", "ok"},
      {"duplicate key", duplicated, "import:bad_pack|not a phrase pack (duplicate field `id` at line 1 column 62)"},
      {"not an object", "[]", "import:bad_pack|not a phrase pack (invalid type: sequence, expected struct RawPack at line 1 column 1)"},
      {"truncated", good.substr(0, 100), "import:bad_pack|not a phrase pack (EOF while parsing a value at line 1 column 101)"},
      {"empty", "", "import:bad_pack|not a phrase pack (EOF while parsing a value at line 1 column 1)"},
      {"deep nesting", std::string(100000, '['), "import:bad_pack|not a phrase pack (invalid type: sequence, expected struct RawPack at line 1 column 1)"},
      {"bad UTF-8 in a string", "{\"format\":\"\xC3\x28\"}", "import:bad_pack|not a phrase pack (invalid unicode code point at line 1 column 12)"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_of(validate_phrase_pack(c.text)), c.expected) << c.name;
}

TEST(PackFormat, SizeLimitComesBeforeReading) {
  std::string text = valid_pack().dump();
  text.append(MAX_PACK_BYTES - text.size(), ' ');
  EXPECT_EQ(text_of(validate_phrase_pack(text)), "ok");
  text += ' ';
  EXPECT_EQ(text_of(validate_phrase_pack(text)), "import:too_large|pack is 262145 bytes (max 262144)");
}

TEST(PackFormat, ImportErrorTextForms) {
  EXPECT_EQ((ImportError{ImportErrorCode::HostNotAllowed, ""}).text(), "import:host_not_allowed");
  EXPECT_EQ((ImportError{ImportErrorCode::FetchFailed, "a|b"}).text(), "import:fetch_failed|a|b");
}

}  // namespace
}  // namespace murmex::phrases
