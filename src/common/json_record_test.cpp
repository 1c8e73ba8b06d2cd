// The field-table mechanism on a record that uses every kind of member, read
// from a parsed value and from text, written both ways; its error texts, the
// log form of failures, and the nesting bound of outside JSON.
#include "common/json_record.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace murmex::json {
namespace {

using Json = nlohmann::json;

enum class Tone { Calm, Loud };
constexpr std::string_view kToneNames[] = {"calm", "loud"};
constexpr std::string_view kToneAccepted[] = {"calm", "loud", "quiet"};
constexpr std::size_t kToneOrdinal[] = {0, 1, 0};
constexpr std::string_view kToneDocs[] = {"", "Heard across the room."};
constexpr EnumSpec kTone = EnumSpec{kToneNames, kToneAccepted, kToneOrdinal}.of_type("Tone", "How it sounds.", kToneDocs);
const EnumSpec& json_enum_names(Tone) { return kTone; }

struct Part {
  std::string name;
  std::optional<std::uint32_t> size;
  bool operator==(const Part&) const = default;
};
const RecordSpec& json_fields(const Part*);

struct Sample {
  std::string id;
  bool flag = true;
  std::int32_t offset = -1;
  double ratio = 0.5;
  float gain = 1.0f;
  std::optional<std::string> note;
  std::vector<std::string> tags;
  std::map<std::string, Part> parts;
  std::vector<Part> items;
  Tone tone = Tone::Calm;
  std::uint64_t count = 0;
  std::string display_name;
  bool operator==(const Sample&) const = default;
};
const RecordSpec& json_fields(const Sample*);

struct Labels {
  std::string fallback;
  int calls = 0;
};
void default_display_name(Sample& s, const Labels& labels) {
  s.display_name = labels.fallback;
  ++const_cast<Labels&>(labels).calls;
}

constexpr FieldSpec kPartFields[] = {
    field<&Part::name>("name", required),
    field<&Part::size>("size", {}, "In bytes."),
};
constexpr RecordSpec kPart{"Part", kPartFields, UnknownKeys::Refuse, Forms::ObjectOnly, "One piece."};
const RecordSpec& json_fields(const Part*) { return kPart; }

constexpr FieldSpec kSampleFields[] = {
    field<&Sample::id>("id", required),
    field<&Sample::flag>("flag"),
    field<&Sample::offset>("offset"),
    field<&Sample::ratio>("ratio"),
    field<&Sample::gain>("gain"),
    field<&Sample::note>("note", keep_in_object_only),
    field<&Sample::tags>("tags"),
    field<&Sample::parts>("parts"),
    field<&Sample::items>("items"),
    field<&Sample::tone>("tone"),
    field<&Sample::count, USize>("count"),
    field<&Sample::display_name>("displayName", fill_with<&default_display_name>()),
};
constexpr RecordSpec kSample{"Sample", kSampleFields};
const RecordSpec& json_fields(const Sample*) { return kSample; }

Sample full_sample() {
  Sample s;
  s.id = "a\"b\\c\n\u00e9";
  s.flag = false;
  s.offset = -7;
  s.ratio = 1e-7;
  s.gain = 0.7f;
  s.note = "n";
  s.tags = {"x", ""};
  s.parts = {{"k2", {"two", 2}}, {"k1", {"one", std::nullopt}}};
  s.items = {{"i", 0}};
  s.tone = Tone::Loud;
  s.count = 18446744073709551615u;
  s.display_name = "shown";
  return s;
}

TEST(JsonRecord, WritesInDeclarationOrderAndReadsBackFromBothForms) {
  const Sample s = full_sample();
  const std::string text = to_text(s);
  EXPECT_EQ(text,
            R"({"id":"a\"b\\c\n)" "\u00e9" R"(","flag":false,"offset":-7,"ratio":1e-7,"gain":0.7,"note":"n",)"
            R"("tags":["x",""],"parts":{"k1":{"name":"one","size":null},"k2":{"name":"two","size":2}},)"
            R"("items":[{"name":"i","size":0}],"tone":"loud","count":18446744073709551615,"displayName":"shown"})");
  auto from_text = read_text<Sample>(text);
  ASSERT_TRUE(from_text.ok()) << from_text.error();
  EXPECT_EQ(*from_text, s);

  const Json value = to_value(s);
  EXPECT_EQ(value["gain"].get<double>(), static_cast<double>(0.7f));  // widened exactly
  EXPECT_TRUE(value["offset"].is_number_integer() && value["count"].is_number_unsigned());
  auto from_value = read_value<Sample>(value);
  ASSERT_TRUE(from_value.ok()) << from_value.error();
  EXPECT_EQ(*from_value, s);
}

// A field written only while set: its key is left out when empty, in both
// writers, and the record still reads back from what was written.
struct Notice {
  std::string key;
  std::optional<std::uint32_t> count;
  std::uint64_t ms = 0;
  bool operator==(const Notice&) const = default;
};
constexpr FieldSpec kNoticeFields[] = {
    field<&Notice::key>("key", required),
    field_when_set<&Notice::count>("count"),
    field<&Notice::ms>("ms"),
};
constexpr RecordSpec kNotice{"Notice", kNoticeFields};
const RecordSpec& json_fields(const Notice*) { return kNotice; }

TEST(JsonRecord, AFieldWrittenOnlyWhileSetLeavesItsKeyOutWhenEmpty) {
  const Notice cases[] = {{"a", std::nullopt, 5}, {"b", 0u, 7}};
  const char* const texts[] = {R"({"key":"a","ms":5})", R"({"key":"b","count":0,"ms":7})"};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(to_text(cases[i]), texts[i]);
    EXPECT_EQ(to_value(cases[i]).dump(), Json::parse(texts[i]).dump());
    auto back = read_text<Notice>(texts[i]);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, cases[i]);
  }
}

TEST(JsonRecord, AbsentKeysTakeTheirDefaultsAndOnlyThenCallFillFunctions) {
  Labels labels{"fallback"};
  auto minimal = read_value<Sample>(Json{{"id", "x"}, {"ignored", {{"deep", {1, 2}}}}}, context(labels));
  ASSERT_TRUE(minimal.ok()) << minimal.error();
  Sample expected;
  expected.id = "x";
  expected.display_name = "fallback";
  EXPECT_EQ(*minimal, expected);
  EXPECT_EQ(labels.calls, 1);

  auto given = read_text<Sample>(R"({"displayName": "mine", "id": "x", "unknown": [{"a": [null]}]})", context(labels));
  ASSERT_TRUE(given.ok()) << given.error();
  EXPECT_EQ(given->display_name, "mine");
  EXPECT_EQ(labels.calls, 1);

  // The positional form: fields in declaration order, the rest defaulted;
  // `note` has no default there. The enumeration's extra name reads as its value.
  auto positional = read_value<Sample>(Json::parse(R"(["p", false, 3, 2, 1])"), context(labels));
  ASSERT_FALSE(positional.ok());
  EXPECT_EQ(positional.error(), "invalid length 5, expected struct Sample with 12 elements");
  positional = read_value<Sample>(Json::parse(R"(["p", false, 3, 2, 1, null, [], {}, [], {"quiet": null}])"), context(labels));
  ASSERT_TRUE(positional.ok()) << positional.error();
  EXPECT_EQ(positional->tone, Tone::Calm);
  EXPECT_EQ(positional->gain, 1.0f);
  EXPECT_EQ(positional->display_name, "fallback");
  EXPECT_EQ(labels.calls, 2);
  EXPECT_EQ(to_text(Tone::Calm), R"("calm")");
}

// Exact texts for callers, and the log form: the kind and place of the bad
// value, never the value itself.
TEST(JsonRecord, FailuresGiveTheExactTextAndAValueFreeLogText) {
  struct Case {
    const char* input;
    const char* text;
    const char* log_text;
  };
  const Case cases[] = {
      {R"({"id":"x","flag":"secret-1"})", R"(invalid type: string "secret-1", expected a boolean)",
       "invalid type: string, expected a boolean in `flag`"},
      {R"({"id":"x","tags":["ok",12345]})", "invalid type: integer `12345`, expected a string",
       "invalid type: integer, expected a string in `tags[1]`"},
      {R"({"id":"x","parts":{"a":{"name":"n"},"b":{"name":"Jane Doe","size":-3}}})",
       "invalid value: integer `-3`, expected u32", "invalid value: integer, expected u32 in `parts{1}.size`"},
      {R"({"id":"x","items":[{"name":"n","extra":"Jane Doe"}]})",
       "unknown field `extra`, expected `name` or `size`", "unknown field, expected `name` or `size` in `items[0]`"},
      {R"({"id":"x","tone":"Jane Doe"})", "unknown variant `Jane Doe`, expected one of `calm`, `loud`, `quiet`",
       "unknown variant, expected one of `calm`, `loud`, `quiet` in `tone`"},
      {R"({"id":"x","tone":{"loud":"Jane Doe"}})", R"(invalid type: string "Jane Doe", expected unit)",
       "invalid type: string, expected unit in `tone`"},
      {R"({"id":"x","tone":{"loud":null,"calm":null}})", "invalid value: map, expected map with a single key",
       "invalid value: map, expected map with a single key in `tone`"},
      {R"({"id":"x","offset":2147483648})", "invalid value: integer `2147483648`, expected i32",
       "invalid value: integer, expected i32 in `offset`"},
      {R"({"id":"x","count":1.5})", "invalid type: floating point `1.5`, expected usize",
       "invalid type: floating point, expected usize in `count`"},
      {R"({"id":"x","items":{}})", "invalid type: map, expected a sequence",
       "invalid type: map, expected a sequence in `items`"},
      {R"({"id":"x","items":[["n"]]})", "invalid type: sequence, expected struct Part",
       "invalid type: sequence, expected struct Part in `items[0]`"},
      {R"({"flag":true})", "missing field `id`", "missing field `id`"},
      {R"(["x",true,1,1,1,null,[],{},[],"calm",0,"d",7])", "invalid length 13, expected fewer elements in array",
       "invalid length 13, expected fewer elements in array"},
      {R"("Jane Doe")", R"(invalid type: string "Jane Doe", expected struct Sample)",
       "invalid type: string, expected struct Sample"},
  };
  const Labels labels{"l"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto r = read_value<Sample>(Json::parse(c.input), context(labels));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.text);
    EXPECT_EQ(r.log_error(), c.log_text);
  }
}

TEST(JsonRecord, NonFiniteNumbersAreKeptOutOfRecords) {
  Sample s = full_sample();
  s.gain = std::numeric_limits<float>::infinity();
  s.ratio = std::numeric_limits<double>::quiet_NaN();
  const Labels labels{"l"};
  auto back = read_text<Sample>(to_text(s));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back->gain, std::numeric_limits<float>::max());
  EXPECT_EQ(back->ratio, 0.0);
  auto big = read_text<Sample>(R"({"id":"x","gain":-1e300,"ratio":-0.0})", context(labels));
  ASSERT_TRUE(big.ok()) << big.error();
  EXPECT_EQ(big->gain, -std::numeric_limits<float>::max());
  EXPECT_TRUE(std::signbit(big->ratio));
  // "-0" is the integer zero, which an unsigned field holds.
  EXPECT_EQ(read_text<Sample>(R"({"id":"x","count":-0})", context(labels))->count, 0u);
  EXPECT_EQ(read_value<Sample>(Json::parse(R"({"id":"x","count":-0})"), context(labels))->count, 0u);
}

// A member whose type nobody describes, read by a codec that does not either.
struct Opaque {
  int value = 0;
};
struct OpaqueCodec {
  static bool read(Reader&, Opaque&) { return true; }
  static void write(Sink& sink, const Opaque&) { sink.null(); }
};
struct Holder {
  Opaque opaque;
};

TEST(JsonRecord, TheTableDescribesTheRecordFromItsMembersAndCodecs) {
  using D = TypeDescription;
  TypeRegistry types;
  ASSERT_EQ(describe<Sample>(types), D::named(Describe<Sample>::identity()));
  const D part = D::named(Describe<Part>::identity());
  const D string = D::of(Primitive::String);
  // Fields in table order under their keys; optional where a read of either
  // form may leave them out; a codec that fixes the form (a count) wins over
  // the member's type.
  const std::vector<FieldDefinition> sample = {
      {"id", string, "", false},
      {"flag", D::of(Primitive::Bool), "", true},
      {"offset", D::of(Primitive::I32), "", true},
      {"ratio", D::of(Primitive::F64), "", true},
      {"gain", D::of(Primitive::F32), "", true},
      {"note", D::optional(string), "", false},
      {"tags", D::list(string), "", true},
      {"parts", D::map(string, part), "", true},
      {"items", D::list(part), "", true},
      {"tone", D::named(Describe<Tone>::identity()), "", true},
      {"count", D::of(Primitive::Usize), "", true},
      {"displayName", string, "", true},
  };
  ASSERT_NE(types.find("Sample"), nullptr);
  EXPECT_EQ(types.find("Sample")->fields, sample);

  // Nested records and enumerations are registered once, under their names.
  EXPECT_EQ(types.size(), 3u);
  const NamedTypeDefinition* piece = types.find("Part");
  ASSERT_NE(piece, nullptr);
  EXPECT_EQ(piece->doc, "One piece.");
  EXPECT_EQ(piece->fields, (std::vector<FieldDefinition>{{"name", string, "", false},
                                                          {"size", D::optional(D::of(Primitive::U32)), "In bytes.", true}}));
  // An enumeration is its stored names; a name only read ("quiet") is not one.
  const NamedTypeDefinition* tone = types.find("Tone");
  ASSERT_NE(tone, nullptr);
  EXPECT_EQ(tone->kind, NamedTypeDefinition::Kind::Enumeration);
  EXPECT_EQ(tone->doc, "How it sounds.");
  ASSERT_EQ(tone->variants.size(), 2u);
  EXPECT_EQ(tone->variants[0].name, "calm");
  EXPECT_EQ(tone->variants[1].name, "loud");
  EXPECT_EQ(tone->variants[1].doc, "Heard across the room.");

  // A member nothing describes leaves its field without a type, so the record
  // cannot pass for described.
  constexpr FieldSpec opaque = field<&Holder::opaque, OpaqueCodec>("opaque");
  EXPECT_EQ(opaque.type, nullptr);
}

TEST(JsonTokenizer, ReportsWhereItStoodAndBoundsNesting) {
  auto deep = [](std::size_t levels) {
    return R"({"id":"x","other":)" + std::string(levels, '[') + std::string(levels, ']') + "}";
  };
  // An unknown key's value is passed over whatever it holds, up to the nesting bound.
  const Labels labels{"l"};
  EXPECT_TRUE(read_text<Sample>(deep(kMaxDepth - 1), context(labels)).ok());
  struct Case {
    std::string input;
    const char* text;
  };
  const Case cases[] = {
      {deep(kMaxDepth), "recursion limit exceeded at line 1 column 146"},
      {deep(20000), "recursion limit exceeded at line 1 column 146"},
      {R"({"id":"x",
"id":"y"})", "duplicate field `id` at line 2 column 4"},
      {R"({"id":"x"} x)", "trailing characters at line 1 column 12"},
      {R"({"id":"x","tags":["a" 1]})", "expected `,` or `]` at line 1 column 23"},
      {R"({"id":"x","parts":{"p":{"name":"n","size":99999999999}}})",
       "invalid value: integer `99999999999`, expected u32 at line 1 column 53"},
  };
  for (const auto& c : cases) {
    auto r = read_text<Sample>(c.input, context(labels));
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.text);
  }
}

// Strings: every byte between escapes kept in order, and a bad byte named
// where it stands even in the middle of a run of plain text.
TEST(JsonTokenizer, StringsKeepTheirTextAndStopAtTheBadByte) {
  struct Case {
    std::string input;
    std::string value;  // empty when the read fails
    std::string error;
  };
  const Case cases[] = {
      {R"("plain text, then more")", "plain text, then more", ""},
      {R"("a\"b\\c\/d\n\u00e9e")", "a\"b\\c/d\n\xC3\xA9" "e", ""},
      {"\"caf\xC3\xA9 au lait\x7F\"", "caf\xC3\xA9 au lait\x7F", ""},
      {"\"\"", "", ""},
      {"\"abc\x01" "def\"", "", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 5"},
      {"\"abc\xFF\"", "", "invalid unicode code point at line 1 column 5"},
      {"\"abc", "", "EOF while parsing a string at line 1 column 5"},
      {"\"abc\\", "", "EOF while parsing a string at line 1 column 6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto r = read_text<std::string>(c.input);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(*r, c.value);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

TEST(JsonTokenizer, NestingBoundGivenByTheReader) {
  // A raised bound lets a reader pass over any nesting; a failure still names where it stood.
  const std::string deep = std::string(20000, '[') + std::string(20000, ']');
  TextSource raised(deep, deep.size());
  ASSERT_TRUE(raised.skip().ok());
  EXPECT_TRUE(raised.finish().ok());
  TextSource cut(std::string_view(deep).substr(0, 20000), 20000);
  auto eof = cut.skip();
  ASSERT_FALSE(eof.ok());
  EXPECT_EQ(eof.error(), "EOF while parsing a list");
  EXPECT_EQ(cut.position()->column, 20001u);

  TextSource lowered("[[1]]", 1);
  auto refused = lowered.skip();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "recursion limit exceeded");
  EXPECT_EQ(lowered.position()->column, 2u);
}

TEST(JsonParse, BoundsNestingOfOutsideText) {
  auto nested = [](std::size_t levels) {
    std::string text;
    for (std::size_t i = 0; i < levels; ++i) text += "{\"a\":";
    text += "1";
    text += std::string(levels, '}');
    return text;
  };
  auto ok = parse_text(nested(kMaxDepth));
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(*ok, Json::parse(nested(kMaxDepth)));
  for (std::size_t levels : {kMaxDepth + 1, std::size_t{20000}}) {
    auto r = parse_text(nested(levels));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "containers nested deeper than 128 levels");
  }
  EXPECT_FALSE(parse_text(std::string(20000, '[') + std::string(20000, ']')).ok());
  for (const char* bad : {"", "{", "{} {}", "[1,]", "\"\xff\"", "01", "1e400", "{\"a\" 1}"}) {
    EXPECT_FALSE(parse_text(bad).ok()) << bad;
  }
}

TEST(JsonWrite, ParsedValuesAsTextWithTheShortestNumbers) {
  const Json value = Json::parse(R"({"b":[1,-2,0.5,{},[],true],"a":{"k":"\u00e9\n\"","l":[null]},"c":""})");
  // The store's layout, as nlohmann's own writer gives it.
  EXPECT_EQ(write_text(value, 2), value.dump(2));
  EXPECT_EQ(write_text(value), value.dump());
  EXPECT_EQ(write_text(Json::parse("[1e-7,1e21,-2.5e-300,0.18,100.0]")), "[1e-7,1e21,-2.5e-300,0.18,100.0]");
  // Bytes that are not UTF-8 become U+FFFD, so the text parses again.
  EXPECT_EQ(write_text(Json("a\xff")), "\"a\xef\xbf\xbd\"");

  // A value built in code, far deeper than any parsed one, is written without recursion.
  Json deep = Json::array();
  Json* at = &deep;
  for (int i = 0; i < 100000; ++i) at = &at->emplace_back(Json::array());
  const std::string text = write_text(deep);
  EXPECT_EQ(text, std::string(100001, '[') + std::string(100001, ']'));
}

}  // namespace
}  // namespace murmex::json
