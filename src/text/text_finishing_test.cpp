#include "text/text_finishing.h"

#include <gtest/gtest.h>

#include "settings/app_settings.h"

namespace murmex::text {
namespace {

using Kind = FieldJumpDirection::Kind;

TEST(TextFinishing, CleansConvertsThenExpandsPunctuatesAndJumpsInThatOrder) {
  PhraseSet phrases;
  // A trigger in the Simplified script: only the converted text can match it.
  phrases.aliases = {{{"汉语"}, "Chinese [dialect] notes", 3}};
  TextFinishing finishing;
  // A filler in the Traditional script: only the unconverted text holds it.
  finishing.cleanup.custom_filler_words = std::vector<std::string>{"這個"};
  finishing.script = ScriptVariant::Simplified;
  finishing.delivery = {.layout_commands = true, .spoken_punctuation = true, .field_auto_jump = true};

  const FinishedText out = finish_text("這個  漢語 comma 好", false, finishing, phrases);
  EXPECT_EQ(out.cleaned, "漢語 comma 好");
  EXPECT_EQ(out.converted, "汉语 comma 好");
  // The phrase's own text keeps its words; the spoken mark after it becomes
  // punctuation; the jump goes to the field the expansion brought in.
  EXPECT_EQ(out.plan.segments, (std::vector<PasteSegment>{{std::string("Chinese [dialect] notes")},
                                                          {FieldJumpDirection{Kind::FirstOfInsert, 1}},
                                                          {std::string(", 好")}}));
  EXPECT_EQ(out.plan.phrase_ids, std::vector<std::int64_t>{3});
}

TEST(TextFinishing, TheSettingsDecideEachStep) {
  settings::AppSettings s;
  s.custom_words = {"Metoprolol"};
  s.punctuation_mode = settings::DictationPunctuation::Spoken;
  s.voice_layout_commands = false;
  s.field_auto_jump = true;
  s.append_trailing_space = true;
  const TextFinishing finishing = text_finishing_from(s, "zh-Hant");
  EXPECT_EQ(finishing.script, ScriptVariant::Traditional);
  EXPECT_EQ(finishing.cleanup.custom_words, s.custom_words);
  EXPECT_TRUE(finishing.delivery.layout_commands);  // spoken punctuation brings the layout commands
  EXPECT_TRUE(finishing.delivery.spoken_punctuation);
  EXPECT_TRUE(finishing.delivery.field_auto_jump);
  EXPECT_TRUE(finishing.delivery.trailing_space);
  EXPECT_EQ(text_finishing_from(s, "zh").script, ScriptVariant::Unchanged);

  // The engine that had the custom words in its prompt is not corrected towards them again.
  EXPECT_EQ(finish_text("take metoprolo", false, finishing, {}).cleaned, "take Metoprolol");
  EXPECT_EQ(finish_text("take metoprolo", true, finishing, {}).cleaned, "take metoprolo");
}

}  // namespace
}  // namespace murmex::text
