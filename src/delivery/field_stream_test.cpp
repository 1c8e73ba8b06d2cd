// Live field streaming: what is typed now, what waits for more words, and how
// later chunks continue what was typed.
#include "delivery/field_stream.h"

#include <gtest/gtest.h>

namespace murmex::delivery {
namespace {

using Kind = text::FieldJumpDirection::Kind;

text::PhraseSet library() {
  text::PhraseSet set;
  set.aliases = {{{"follow", "up", "visit"}, "Follow-up visit in [weeks] weeks.", 7},
                 {{"follow", "up"}, "Follow up as needed.", 8}};
  set.field_commands = {{{"next", "field"}, settings::FieldDirection::Next}};
  set.typed_triggers = {{"fu", {"Follow up in *** days.", 11}}};
  return set;
}

// The pieces as one text: jumps as <next>, <first n>; inserted phrases in {}.
std::string render(const text::PhraseExpansion& pieces) {
  std::string out;
  for (const auto& piece : pieces) {
    if (piece.jump)
      out += piece.jump->kind == Kind::Next ? "<next>" : "<first " + std::to_string(piece.jump->count) + ">";
    else if (piece.inserted)
      out += "{" + piece.text + "}";
    else
      out += piece.text;
  }
  return out;
}

constexpr StreamFlags kNone{};
constexpr StreamFlags kPause{true, false, false, false};
constexpr StreamFlags kLive{false, true, true, false};  // live typing on, no pause yet
constexpr StreamFlags kAll{true, true, true, true};

TEST(FieldStream, ReleasesWhatIsSettledAndHoldsWhatMayStillChange) {
  struct Step {
    std::string committed;
    StreamFlags flags;
    std::string typed;
  };
  struct Case {
    const char* name;
    bool spoken;
    bool auto_jump;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"an unfinished word waits for a pause", false, false,
       {{"the patient", kNone, "the"}, {"the patient", kPause, " patient"}}},
      {"the start of an alias waits for the rest", false, false,
       {{"follow ", kLive, ""}, {"follow up visit then ", kLive, "{Follow-up visit in [weeks] weeks.} then"}}},
      {"a long pause is no reason to wait for a longer alias", false, false,
       {{"see follow up ", kLive, "see"}, {"see follow up ", kAll, "{ Follow up as needed.}"}}},
      {"the start of a spoken mark waits", true, false,
       {{"question ", kLive, ""}, {"question mark ", kLive, "?"}}},
      {"literal waits for its word", true, false,
       {{"note literal ", kLive, "Note"}, {"note literal comma ", kLive, " comma"}}},
      {"a bare colon waits for what follows", true, false,
       {{"diagnosis colon ", kLive, "Diagnosis"}, {"diagnosis colon next field ", kLive, ":<next>"}}},
      {"a word split across updates continues without a space", false, false,
       {{"high hyper", kPause, "high hyper"}, {"high hypertension ", kLive, "tension"}}},
      {"revised committed text gives nothing", false, false,
       {{"one two ", kNone, "one two"}, {"one too three ", kAll, ""}, {"one two three ", kLive, " three"}}},
      {"a spelled dot trigger waits for white space", false, false,
       {{"see .f", kAll, "see"}, {"see .fu", kAll, ""}, {"see .fu ", kAll, "{ Follow up in *** days.}"}}},
      {"auto jump after a phrase with fields", false, true,
       {{"see .fu then ", kLive, "see{ Follow up in *** days.}<first 1>then"}}},
  };
  settings::AppSettings settings;
  auto phrases = library();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FieldStreamState state;
    state.spoken_punctuation = c.spoken;
    state.layout_commands = c.spoken;
    state.field_auto_jump = c.auto_jump;
    for (const auto& step : c.steps) {
      SCOPED_TRACE(step.committed);
      EXPECT_EQ(render(field_stream_run(state, step.committed, phrases, step.flags, settings)), step.typed);
    }
  }
}

TEST(FieldStream, WordHelpersSplitAtUnicodeWhiteSpace) {
  EXPECT_EQ(word_spans(" a\u00a0bc  d"), (std::vector<std::pair<std::size_t, std::size_t>>{{1, 2}, {4, 6}, {8, 9}}));
  struct Case {
    const char* typed;
    const char* next;
    bool continues;
  };
  for (const auto& c : std::initializer_list<Case>{
           {"hyper", "tension", true}, {"hyper ", "tension", false}, {"hyper", " tension", false},
           {"", "tension", false}, {"hyper", "", false}}) {
    EXPECT_EQ(continues_last_word(c.typed, c.next), c.continues) << c.typed << "|" << c.next;
  }
}

}  // namespace
}  // namespace murmex::delivery
