#include "brand/brand.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/testing/latch.h"

namespace murmex::brand {
namespace {

// The build's brand text with one piece replaced.
std::string edited(std::string_view from, std::string_view to) {
  std::string text(brand_text());
  auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << "fixture text not found: " << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

constexpr std::string_view kReadmeMember = ",\n  \"readme\": \"docs/DICTATION-README.txt\"";

TEST(BrandText, BuildTextLoadsWithThisBuildsValues) {
  auto parsed = parse_brand(brand_text());
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  const Brand& b = *parsed;
  EXPECT_EQ(b.id, "murmex");
  EXPECT_EQ(b.name, "Murmex");
  EXPECT_EQ(b.identifier, "com.murmex.app");
  EXPECT_EQ(b.binary_name, "murmex");
  EXPECT_EQ(b.deep_link_scheme, "murmex");
  EXPECT_EQ(b.pack_extension, ".murmex.json");
  EXPECT_EQ(b.accepted_pack_extensions, std::vector<std::string>{".murmex.json"});
  EXPECT_EQ(b.pack_format, "murmex.phrase-pack");
  EXPECT_EQ(b.portable_marker, "Murmex Portable Mode");
  EXPECT_EQ(b.copyright, "Copyright \u00a9 2025 Murmex Health Ltd");  // escape decoded
  EXPECT_EQ(b.urls.download, b.urls.site + "download/");
  EXPECT_EQ(b.urls.offline_download, b.urls.download + "#offline");
  EXPECT_TRUE(b.urls.updater_manifest.ends_with("/updates/murmex/latest.json"));
  EXPECT_EQ(b.defaults.writing_mode, brand::WritingMode::ClinicalNote);
  EXPECT_TRUE(b.features.clinical);
  EXPECT_TRUE(b.features.medical_dictionary);
  EXPECT_EQ(b.starter_pack, "brands/starter/murmex.json");
  EXPECT_EQ(b.readme, "docs/DICTATION-README.txt");
  EXPECT_EQ(b.theme, "src/styles/theme.css");
  EXPECT_EQ(b.icons.mark_svg16, "docs/brand/mark/murmex-tray-16.svg");
  EXPECT_EQ(b.icons.tray_svg16, b.icons.mark_svg16);
  EXPECT_EQ(b.icons.app_tile16_svg, "docs/brand/mark/murmex-app-icon-16.svg");
  EXPECT_EQ(b.colors.accent, "#059669");
  EXPECT_EQ(b.colors.tray, "#14A877");
  EXPECT_EQ(b.colors.mark_structure_dark, "#34d399");
  EXPECT_EQ(b.tray_colors.on_dark.structure, "#FFFFFF");
  EXPECT_EQ(b.tray_colors.on_light.voice, "#000000");
  EXPECT_EQ(b.tray_colors.colored, "#14A877");
}

TEST(BrandText, BrandReturnsOneSharedRecord) {
  const Brand& first = brand();
  EXPECT_EQ(&first, &brand());
  EXPECT_EQ(first.name, "Murmex");
}

// Accepted edits of the build text, checked against the member they change.
TEST(BrandReader, AcceptsKeysInAnyOrderAndUnvalidatedTexts) {
  struct Case {
    const char* what;
    std::string text;
    bool (*check)(const Brand&);
  };
  const Case cases[] = {
      {"readme first", edited(kReadmeMember, "").insert(1, "\"readme\": \"docs/DICTATION-README.txt\",\n"),
       [](const Brand& b) { return b.readme == "docs/DICTATION-README.txt"; }},
      {"empty extension list", edited("[\".murmex.json\"]", "[ ]"),
       [](const Brand& b) { return b.accepted_pack_extensions.empty(); }},
      {"two extensions", edited("[\".murmex.json\"]", "[\".murmex.json\" , \"json\"]"),
       [](const Brand& b) { return b.accepted_pack_extensions == std::vector<std::string>{".murmex.json", "json"}; }},
      {"empty text", edited("\"Offline dictation and phrases for clinicians\"", "\"\""),
       [](const Brand& b) { return b.tagline.empty(); }},
      {"odd colour", edited("\"accent\": \"#059669\"", "\"accent\": \"red\""),
       [](const Brand& b) { return b.colors.accent == "red"; }},
      {"letter", edited("\"clinical_note\"", "\"letter\""),
       [](const Brand& b) { return b.defaults.writing_mode == brand::WritingMode::Letter; }},
      {"false switch", edited("\"medicalDictionary\": true", "\"medicalDictionary\": false"),
       [](const Brand& b) { return !b.features.medical_dictionary && b.features.clinical; }},
      {"escapes in value", edited("\"Offline dictation and phrases for clinicians\"",
                                  R"("caf\u00e9 \ud83d\ude00 \"q\" \\ \/ \b\f\n\r\t")"),
       [](const Brand& b) { return b.tagline == "caf\u00e9 \U0001F600 \"q\" \\ / \b\f\n\r\t"; }},
      {"raw UTF-8 in value", edited("\"Offline dictation and phrases for clinicians\"", "\"\xe6\x97\xa5\xf0\x9f\x98\x80\""),
       [](const Brand& b) { return b.tagline == "\xe6\x97\xa5\xf0\x9f\x98\x80"; }},
      {"escaped key", edited("\"name\":", "\"n\\u0061me\":"), [](const Brand& b) { return b.name == "Murmex"; }},
      {"white space after the object", std::string(brand_text()) + " \t\r\n\n",
       [](const Brand& b) { return b.id == "murmex"; }},
      {"no white space at all", edited("{\n  \"id\"", "{\"id\""), [](const Brand& b) { return b.id == "murmex"; }},
  };
  for (const auto& c : cases) {
    auto parsed = parse_brand(c.text);
    ASSERT_TRUE(parsed.ok()) << c.what << ": " << parsed.error();
    EXPECT_TRUE(c.check(*parsed)) << c.what;
  }
}

TEST(BrandReader, RejectsFaultsOfTheBuildTextWithTheirPlace) {
  struct Case {
    std::string text;
    const char* error;
  };
  const Case cases[] = {
      {edited(kReadmeMember, ""), "missing field `readme` at line 55 column 1"},
      // The first missing key in declared order is named.
      {edited(kReadmeMember, "").replace(std::string(brand_text()).find("  \"name\""), 20, ""),
       "missing field `name` at line 54 column 1"},
      {edited("\"appIcons\": \"app/icons\",", "\"logo\": \"x\", \"appIcons\": \"app/icons\","),
       "unknown field `logo`, expected one of `appIcons`, `trayIcons`, `markSvg`, `markSvg16`, `appTileSvg`, "
       "`appTile16Svg`, `traySvg16` at line 32 column 10"},
      {edited("\"name\": \"Murmex\",", "\"name\": \"Murmex\", \"name\": \"Other\","),
       "duplicate field `name` at line 3 column 26"},
      {edited("\"clinical\": true", "\"clinical\": \"true\""),
       "invalid type: string \"true\", expected a boolean at line 26 column 22"},
      {edited("\"clinical_note\"", "\"Letter\""),
       "unknown variant `Letter`, expected `clinical_note` or `letter` at line 23 column 27"},
      {std::string(brand_text()) + "  x", "trailing characters at line 57 column 3"},
      {std::string(brand_text()) + "{}", "trailing characters at line 57 column 1"},
      // Depth first: the fault inside `icons` is met before the object closes without `readme`.
      {edited(kReadmeMember, "").replace(std::string(brand_text()).find("\"markSvg\""), 9, "\"MarkSvg\""),
       "unknown field `MarkSvg`, expected one of `appIcons`, `trayIcons`, `markSvg`, `markSvg16`, `appTileSvg`, "
       "`appTile16Svg`, `traySvg16` at line 34 column 13"},
      {edited("\"name\": \"Murmex\"", "\"name\": null"), "invalid type: null, expected a string at line 3 column 14"},
      {edited("\"features\": {", "\"features\": \"x\", \"f\": {"),
       "invalid type: string \"x\", expected struct BrandFeatures at line 25 column 17"},
      {edited("\"clinical\": true", "\"clinical\": 1"),
       "invalid type: integer `1`, expected a boolean at line 26 column 17"},
      {edited("[\".murmex.json\"]", "\".murmex.json\""),
       "invalid type: string \".murmex.json\", expected a sequence at line 11 column 42"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_brand(c.text);
    ASSERT_FALSE(parsed.ok()) << c.error;
    EXPECT_EQ(parsed.error(), c.error);
  }
}

TEST(BrandReader, RejectsBrokenJsonWithoutReadingFurther) {
  struct Case {
    std::string text;
    const char* error;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 1"},
      {" \n ", "EOF while parsing a value at line 2 column 2"},
      {"{", "EOF while parsing an object at line 1 column 2"},
      {"{}", "missing field `id` at line 1 column 2"},
      {"[]", "invalid type: sequence, expected struct Brand at line 1 column 1"},
      {"\"x\"", "invalid type: string \"x\", expected struct Brand at line 1 column 3"},
      {"{\n  \"icons\": {\n    \"logo\": 1\n  }\n}",
       "unknown field `logo`, expected one of `appIcons`, `trayIcons`, `markSvg`, `markSvg16`, `appTileSvg`, "
       "`appTile16Svg`, `traySvg16` at line 3 column 10"},
      {"{\"trayColors\":{\"onDark\":{\"voice\":\"a\",\"structure\":\"b\",\"tint\":\"c\"}}}",
       "unknown field `tint`, expected `structure` or `voice` at line 1 column 59"},
      {"{\"trayColors\":{\"onDark\":{\"voice\":\"a\"}}}", "missing field `structure` at line 1 column 37"},
      {"{\"id\" \"x\"}", "expected `:` at line 1 column 7"},
      {"{\"id\":\"x\",}", "trailing comma at line 1 column 11"},
      {"{\"id\":\"x\" \"name\"}", "expected `,` or `}` at line 1 column 11"},
      {"{\"id\":\"x\"", "EOF while parsing an object at line 1 column 10"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"id\":", "EOF while parsing a value at line 1 column 7"},
      {"{\"id\":\"abc", "EOF while parsing a string at line 1 column 11"},
      {"{\"id\":\"a\\qb\"}", "invalid escape at line 1 column 10"},
      {"{\"id\":\"\\u12G4\"}", "invalid escape at line 1 column 12"},
      {"{\"id\":\"a\nb\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 9"},
      {"{\"id\":\"a\xff\"}", "invalid unicode code point at line 1 column 9"},
      {"{\"id\":\"a\xed\xa0\x80\"}", "invalid unicode code point at line 1 column 9"},  // encoded surrogate
      {"{\"id\":\"a\xc3\"}", "invalid unicode code point at line 1 column 9"},          // cut sequence
      {"{\"id\":\"\\ud800x\"}", "unexpected end of hex escape at line 1 column 14"},
      {"{\"id\":\"\\ud800\\u0041\"}", "lone leading surrogate in hex escape at line 1 column 19"},
      {"{\"id\":\"\\udc00\"}", "lone leading surrogate in hex escape at line 1 column 13"},
      {"{\"id\":12}", "invalid type: integer `12`, expected a string at line 1 column 8"},
      {"{\"id\":-7}", "invalid type: integer `-7`, expected a string at line 1 column 8"},
      {"{\"id\":-1.5e0}", "invalid type: floating point `-1.5`, expected a string at line 1 column 12"},
      {"{\"id\":18446744073709551616}",
       "invalid type: floating point `18446744073709551616.0`, expected a string at line 1 column 26"},
      {"{\"id\":1e999}", "number out of range at line 1 column 11"},
      {"{\"id\":01}", "invalid number at line 1 column 8"},
      {"{\"id\":-x}", "invalid number at line 1 column 8"},
      {"{\"id\":1.}", "invalid number at line 1 column 9"},
      {"{\"id\":tru}", "expected ident at line 1 column 10"},
      {"{\"id\":true}", "invalid type: boolean `true`, expected a string at line 1 column 10"},
      {"{\"id\":{\"a\":1}}", "invalid type: map, expected a string at line 1 column 7"},
      {"{\"id\":@}", "expected value at line 1 column 7"},
      {"{\"acceptedPackExtensions\":[\"a\",]}", "trailing comma at line 1 column 32"},
      {"{\"acceptedPackExtensions\":[\"a\" \"b\"]}", "expected `,` or `]` at line 1 column 32"},
      {"{\"acceptedPackExtensions\":[\"a\",", "EOF while parsing a list at line 1 column 32"},
      {"{\"acceptedPackExtensions\":[1]}", "invalid type: integer `1`, expected a string at line 1 column 28"},
      {"{\"defaults\":{\"writingMode\":{\"letter\":null}}}",
       "invalid type: map, expected a string at line 1 column 28"},
      {"\xef\xbb\xbf{}", "expected value at line 1 column 1"},  // no byte-order mark
  };
  for (const auto& c : cases) {
    auto parsed = parse_brand(c.text);
    ASSERT_FALSE(parsed.ok()) << c.error;
    EXPECT_EQ(parsed.error(), c.error);
  }
}

TEST(BrandReader, DeepNestingFailsAtTheFirstContainer) {
  std::string text = "{\"id\":" + std::string(1 << 20, '[');
  auto parsed = parse_brand(text);
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.error(), "invalid type: sequence, expected a string at line 1 column 7");
}

TEST(BrandLoad, BrokenTextStopsTheProcessWithTheMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(load_brand(edited(kReadmeMember, "")), testing::ExitedWithCode(EXIT_FAILURE),
              "^invalid brand config: missing field `readme` at line 55 column 1\n$");
}

// Two threads call brand() at the same moment; prints what they saw and exits.
[[noreturn]] void race_first_calls() {
  murmex::test_support::Latch start(2);
  const Brand* seen[2] = {nullptr, nullptr};
  std::thread a([&] {
    start.arrive_and_wait();
    seen[0] = &brand();
  });
  std::thread b([&] {
    start.arrive_and_wait();
    seen[1] = &brand();
  });
  a.join();
  b.join();
  std::fprintf(stderr, "same=%d name=%s\n", seen[0] == seen[1] ? 1 : 0, seen[0]->name.c_str());
  std::exit(0);
}

// Runs in a fresh child process, so the two threads really are the first callers.
TEST(BrandLoad, ConcurrentFirstCallsShareOneLoad) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(race_first_calls(), testing::ExitedWithCode(0), "same=1 name=Murmex");
}

}  // namespace
}  // namespace murmex::brand
