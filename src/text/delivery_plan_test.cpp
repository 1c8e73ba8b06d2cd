#include "text/delivery_plan.h"

#include <gtest/gtest.h>

namespace murmex::text {
namespace {

using Kind = FieldJumpDirection::Kind;

PhraseSet library() {
  PhraseSet set;
  set.aliases = {{{"follow", "up", "visit"}, "Follow-up visit in [weeks] weeks.", 7}};
  set.field_commands = {{{"next", "field"}, settings::FieldDirection::Next}};
  return set;
}

TEST(DeliveryPlan, ExpandsJumpsAndSpacesTheTextAsTheOptionsSay) {
  struct Case {
    const char* name;
    std::string text;
    DeliveryOptions options;
    std::vector<PasteSegment> segments;
    std::string clipboard_text;
    std::vector<std::int64_t> phrase_ids;
    bool has_jumps;
  };
  const Case cases[] = {
      {"phrase as text", "see follow up visit then done", {}, {{std::string("see Follow-up visit in [weeks] weeks. then done")}},
       "see Follow-up visit in [weeks] weeks. then done", {7}, false},
      // The jump to the phrase's field splits the text; the text after it
      // loses its leading space, and only the last segment gets the trailing one.
      {"auto jump, trailing space",
       "see follow up visit then done",
       {.field_auto_jump = true, .trailing_space = true},
       {{std::string("see Follow-up visit in [weeks] weeks.")},
        {FieldJumpDirection{Kind::FirstOfInsert, 1}},
        {std::string("then done ")}},
       "see Follow-up visit in [weeks] weeks.then done", {7}, true},
      {"spoken field command",
       "diagnosis colon next field stable",
       {.layout_commands = true, .spoken_punctuation = true},
       {{std::string("Diagnosis:")}, {FieldJumpDirection{Kind::Next, 0}}, {std::string("stable")}},
       "Diagnosis:stable", {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DeliveryPlan plan = plan_delivery(c.text, library(), c.options);
    EXPECT_EQ(plan.segments, c.segments);
    EXPECT_EQ(plan.text, c.clipboard_text);
    EXPECT_EQ(plan.phrase_ids, c.phrase_ids);
    EXPECT_EQ(plan.has_jumps, c.has_jumps);
  }
}

}  // namespace
}  // namespace murmex::text
