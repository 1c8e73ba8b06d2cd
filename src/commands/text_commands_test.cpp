// Text post-processing's page commands through the in-process bridge over the
// simulated desktop: the typing settings, the clean-up preview and analysis,
// the clean-up preferences, the review card, the start-up registration of the
// grammar analysis, and the catalogue rows of the group.
#include "commands/text_commands.h"

#include <gtest/gtest.h>

#include "commands/testing/pages.h"
#include "commands/command_groups.h"
#include "commands/command_table.h"
#include "commands/testing/catalogue_lines.h"
#include "common/testing/test_files.h"
#include "phrases/dictionary_packs.h"
#include "settings/settings_service.h"
#include "text/testing/scripted_checker.h"
#include "text/testing/text_app.h"
#include "text/testing/word_dictionary.h"

namespace murmex::commands {
namespace {

using bridge::ReplyBody;
using text::grammar::CheckerSuggestion;
using text::grammar::Finding;

using test_support::err;
using test_support::ok;

constexpr platform::WindowHandle kSource = 0x1234;

class RecordingShell final : public text::ReviewShell {
 public:
  void hide_review_overlay() override { record("hide"); }
  void raise_review_overlay() override { record("raise"); }
  Status paste_with_clipboard(std::string_view text) override {
    record("paste:" + std::string(text));
    return {};
  }
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  void record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

class TextCommandsTest : public ::testing::Test {
 protected:
  ~TextCommandsTest() override { t.app->state().clear(); }

  ReplyBody call(std::string name, std::string_view args = "{}") { return pages.call(std::move(name), args); }
  settings::AppSettings stored() const { return settings::get_settings(*t.app); }
  std::size_t prefs_events() const { return t.events->count(text::kCleanupPrefsChangedEvent); }

  // An analysis whose one rule reports the two spaces of "a  apple".
  void manage_scripted_analysis() {
    checker = std::make_shared<text::testing::ScriptedChecker>(
        std::vector<text::testing::ScriptedChecker::Rule>{
            {"Spaces", true, {Finding{1, 3, text::FindingKind::Formatting, "Two spaces.", {CheckerSuggestion::replace(" ")}}}}},
        std::make_shared<text::testing::WordDictionary>(text::testing::WordDictionary{}));
    t.app->state().manage(std::make_shared<text::grammar::GrammarAnalyzer>(checker));
  }

  text::testing::TextApp t;
  std::shared_ptr<text::testing::ScriptedChecker> checker;
  std::shared_ptr<RecordingShell> shell = std::make_shared<RecordingShell>();
  test_support::Pages pages{*t.app};
};

TEST_F(TextCommandsTest, TypingSettingsStoreTheirFieldsWithTheStreamingDelaysCapped) {
  struct Case {
    const char* command;
    const char* args;
    std::function<bool(const settings::AppSettings&)> holds;
  };
  const Case cases[] = {
      {"change_field_stream_throttle_setting", R"({"ms":5000})", [](auto& s) { return s.field_stream_throttle_ms == 1000; }},
      {"change_field_stream_throttle_setting", R"({"ms":0})", [](auto& s) { return s.field_stream_throttle_ms == 0; }},
      {"change_field_stream_char_delay_setting", R"({"ms":250})", [](auto& s) { return s.field_stream_char_delay_ms == 100; }},
      {"change_field_stream_char_delay_setting", R"({"ms":42})", [](auto& s) { return s.field_stream_char_delay_ms == 42; }},
      {"change_live_typing_setting", R"({"mode":"off"})",
       [](auto& s) { return s.live_typing == settings::LiveTypingMode::Off && !s.experimental_field_streaming; }},
      {"change_live_typing_setting", R"({"mode":"compatible"})",
       [](auto& s) { return s.live_typing == settings::LiveTypingMode::Compatible && s.experimental_field_streaming; }},
      {"change_stream_latency_setting", R"({"latency":"fast"})",
       [](auto& s) { return s.stream_latency == settings::StreamLatency::Fast; }},
      {"change_punctuation_mode_setting", R"({"mode":"spoken"})",
       [](auto& s) { return s.punctuation_mode == settings::DictationPunctuation::Spoken; }},
      {"change_voice_layout_commands_setting", R"({"enabled":false})", [](auto& s) { return !s.voice_layout_commands; }},
      {"change_typed_expander_sound_setting", R"({"enabled":false})", [](auto& s) { return !s.typed_expander_sound; }},
      {"set_review_instant_apply", R"({"enabled":false})", [](auto& s) { return !s.review_instant_apply; }},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call(c.command, c.args), ok("null")) << c.command << c.args;
    EXPECT_TRUE(c.holds(stored())) << c.command << c.args;
  }
  // A refused argument stores nothing.
  const ReplyBody refused = call("change_field_stream_throttle_setting", R"({"ms":-1})");
  EXPECT_EQ(refused, err("invalid args `ms` for command `change_field_stream_throttle_setting`: invalid value: "
                         "integer `-1`, expected u64"));
  EXPECT_EQ(stored().field_stream_throttle_ms, 0u);
}

TEST_F(TextCommandsTest, PreferencesReplyTheViewAndAnnounceEveryChange) {
  const std::string spell = R"({"id":"SpellCheck","label":"Spelling"})";
  EXPECT_EQ(call("get_cleanup_prefs"), ok(R"({"mode":"clinical_note","muted":[]})"));
  EXPECT_EQ(call("mute_cleanup_rule", R"({"rule":"  SpellCheck "})"),
            ok(R"({"mode":"clinical_note","muted":[)" + spell + "]}"));
  // Muting again keeps one entry, yet stores and announces again.
  EXPECT_EQ(call("mute_cleanup_rule", R"({"rule":"SpellCheck"})"),
            ok(R"({"mode":"clinical_note","muted":[)" + spell + "]}"));
  EXPECT_EQ(prefs_events(), 2u);
  EXPECT_EQ(t.events->events().back().payload_json, R"({"mode":"clinical_note","muted":[)" + spell + "]}");
  // An unknown id is labelled from the id itself.
  EXPECT_EQ(call("mute_cleanup_rule", R"({"rule":"FooBar"})"),
            ok(R"({"mode":"clinical_note","muted":[)" + spell + R"(,{"id":"FooBar","label":"Foo bar"}]})"));

  const std::string too_long(101, 'a');
  for (std::string rule : {std::string("Spell-Check"), std::string("Spell_Check"), std::string("Sp\xC3\xA9ll"),
                           std::string(""), std::string("   "), too_long}) {
    EXPECT_EQ(call("mute_cleanup_rule", R"({"rule":")" + rule + R"("})"), err("Invalid rule id")) << rule;
  }
  EXPECT_EQ(prefs_events(), 3u);
  EXPECT_TRUE(call("mute_cleanup_rule", R"({"rule":")" + std::string(100, 'a') + R"("})").ok);

  // Unmuting takes the id as sent: with spaces it removes nothing, but still announces.
  ASSERT_TRUE(settings::update_settings(*t.app, [](settings::AppSettings& s) {
    s.cleanup_muted_rules = {"A", "SpellCheck", "A"};
  }));
  EXPECT_EQ(call("unmute_cleanup_rule", R"({"rule":" SpellCheck "})"),
            ok(R"({"mode":"clinical_note","muted":[{"id":"A","label":"A"},)" + spell + R"(,{"id":"A","label":"A"}]})"));
  EXPECT_EQ(call("unmute_cleanup_rule", R"({"rule":"A"})"), ok(R"({"mode":"clinical_note","muted":[)" + spell + "]}"));
  EXPECT_EQ(prefs_events(), 6u);

  EXPECT_FALSE(call("set_cleanup_writing_mode", R"({"mode":"Letter"})").ok);
  EXPECT_EQ(call("set_cleanup_writing_mode", R"({"mode":"letter"})"), ok(R"({"mode":"letter","muted":[)" + spell + "]}"));
  EXPECT_EQ(stored().cleanup_writing_mode, text::WritingMode::Letter);
  EXPECT_EQ(prefs_events(), 7u);

  // This edition has no language-model post-processing, whatever the settings say.
  ASSERT_TRUE(settings::update_settings(*t.app, [](settings::AppSettings& s) { s.post_process_enabled = true; }));
  EXPECT_EQ(call("post_process_is_configured"), ok("false"));
  EXPECT_EQ(call("cloud_post_process_supported"), ok("false"));
}

TEST_F(TextCommandsTest, PreviewAndAnalysisRunTheManagedAnalysis) {
  EXPECT_FALSE(call("analyze_text", R"({"text":"a  apple"})").ok);
  manage_scripted_analysis();
  EXPECT_EQ(call("analyze_text", R"({"text":"a  apple"})"),
            ok(R"([{"start":1,"end":3,"kind":"Formatting","message":"Two spaces.","original":"  ",)"
               R"("replacements":[" "],"rule":"Spaces","rule_label":"Extra spaces",)"
               R"("category":"correctness","reason":"More than one space between words.","auto_apply":true,)"
               R"("confident":true}])"));
  EXPECT_EQ(call("analyze_text", R"({"text":"  "})"), ok("[]"));
  EXPECT_EQ(call("preview_cleanup", R"({"text":"a  apple"})"), ok(R"("A apple")"));

  // A failed check is an error, never an empty list.
  checker->fail_lint("broken");
  EXPECT_EQ(call("analyze_text", R"({"text":"a  apple"})"), err("The offline checker hit an internal error."));
}

TEST_F(TextCommandsTest, PendingReviewIsReadWithoutTakingItAndCancelRestoresTheClipboard) {
  EXPECT_EQ(call("get_pending_review"), ok("null"));
  EXPECT_EQ(call("cancel_review"),
            err("state not managed for field `shell` on command `cancel_review`. You must call `.manage()` before "
                "using this command"));
  t.app->state().manage<text::ReviewShell>(shell);
  // Without a slot the card is only hidden.
  EXPECT_EQ(call("cancel_review"), ok("null"));
  EXPECT_EQ(shell->calls(), (std::vector<std::string>{"hide"}));

  auto reviews = std::make_shared<text::PendingReviewSlot>();
  t.app->state().manage(reviews);
  t.clipboard->set_text("the selection");
  // Filled, but the selection not yet captured.
  reviews->store(text::PendingReview{kSource, {}, std::nullopt, false});
  EXPECT_EQ(call("get_pending_review"), ok("null"));
  reviews->store(text::PendingReview{kSource, {}, "the selection", false});
  EXPECT_EQ(call("get_pending_review"), ok(R"(["the selection",false])"));
  EXPECT_EQ(call("get_pending_review"), ok(R"(["the selection",false])"));

  // What the user had, even nothing, goes back on the clipboard.
  EXPECT_EQ(call("cancel_review"), ok("null"));
  EXPECT_EQ(t.clipboard->contents(), platform::ClipboardContents{});
  EXPECT_EQ(call("get_pending_review"), ok("null"));
  const int writes = t.clipboard->writes();
  EXPECT_EQ(call("cancel_review"), ok("null"));
  EXPECT_EQ(t.clipboard->writes(), writes);
  EXPECT_EQ(shell->calls(), (std::vector<std::string>{"hide", "hide", "hide"}));
}

TEST_F(TextCommandsTest, ApplyPastesIntoTheSourceWindowAndPutsTheClipboardBack) {
  t.app->state().manage<text::ReviewShell>(shell);
  auto reviews = std::make_shared<text::PendingReviewSlot>();
  t.app->state().manage(reviews);
  t.windows->open_window(kSource);
  t.clipboard->set_text("the selection");
  reviews->store(
      text::PendingReview{kSource, platform::clipboard_text("user's own clipboard"), "the selection", false});

  EXPECT_EQ(call("apply_review_result", R"({"text":"The selection.","keepOpen":false})"), ok("null"));
  EXPECT_EQ(shell->calls(), (std::vector<std::string>{"hide", "paste:The selection."}));
  EXPECT_EQ(t.clipboard->read_text().value(), "user's own clipboard");
  EXPECT_EQ(call("get_pending_review"), ok("null"));
  EXPECT_EQ(call("apply_review_result", R"({"text":"x"})"),
            err("invalid args `keepOpen` for command `apply_review_result`: command apply_review_result missing "
                "required key keepOpen"));
}

// The program's analysis reads the installed dictionary set: a word the user
// adds to the custom words stops being flagged once the set is rebuilt.
TEST_F(TextCommandsTest, StartUpAnalysisReadsTheInstalledDictionarySet) {
  auto analyzer = grammar_analyzer();
  ASSERT_NE(analyzer, nullptr);
  t.app->state().manage(analyzer);

  murmex::test_support::ScratchDir packs;
  const std::vector<std::string> enabled{phrases::kCustomPackId};
  phrases::build_dictionary_set(packs.path(), enabled, false);
  const std::string args = R"({"text":"The patient recieved it today."})";
  const ReplyBody before = call("analyze_text", args);
  ASSERT_TRUE(before.ok) << before.text;
  EXPECT_NE(before.text.find(R"("original":"recieved")"), std::string::npos) << before.text;

  ASSERT_TRUE(phrases::write_custom_words_file(packs.path(), {"recieved"}).ok());
  phrases::build_dictionary_set(packs.path(), enabled, false);
  EXPECT_EQ(analyzer->current_engine().key, phrases::current_dictionary_set().generation);
  EXPECT_EQ(call("analyze_text", args), ok("[]"));
}

TEST(TextCommandRows, CatalogueEntries) {
  const std::vector<std::string> expected = {
      "change_typed_expander_sound_setting sync (enabled: bool) -> null | error",
      "change_live_typing_setting sync (mode: LiveTypingMode) -> null | error",
      "change_stream_latency_setting sync (latency: StreamLatency) -> null | error",
      "change_field_stream_throttle_setting sync (ms: u64) -> null | error",
      "change_field_stream_char_delay_setting sync (ms: u64) -> null | error",
      "change_punctuation_mode_setting sync (mode: DictationPunctuation) -> null | error",
      "change_voice_layout_commands_setting sync (enabled: bool) -> null | error",
      "preview_cleanup async (text: string) -> string | error",
      "analyze_text async (text: string) -> TextSuggestion[] | error",
      "get_cleanup_prefs sync () -> CleanupPrefsView",
      "set_cleanup_writing_mode sync (mode: WritingMode) -> CleanupPrefsView | error",
      "mute_cleanup_rule sync (rule: string) -> CleanupPrefsView | error",
      "unmute_cleanup_rule sync (rule: string) -> CleanupPrefsView | error",
      "post_process_is_configured sync () -> bool",
      "cloud_post_process_supported sync () -> bool",
      "apply_review_result async (text: string, keep_open: bool) -> null | error",
      "set_review_instant_apply sync (enabled: bool) -> null | error",
      "cancel_review sync () -> null",
      "get_pending_review sync () -> (string, bool)?",
  };
  EXPECT_EQ(test_support::catalogue_lines(text_rows()), expected);

  bridge::TypeRegistry types;
  (void)program_command_table().collect_command_types(types);
  const bridge::NamedTypeDefinition* suggestion = types.find("TextSuggestion");
  ASSERT_NE(suggestion, nullptr);
  std::vector<std::string> fields;
  for (const auto& field : suggestion->fields) fields.push_back(field.name + ": " + test_support::type_text(field.type));
  EXPECT_EQ(fields, (std::vector<std::string>{"start: usize", "end: usize", "kind: string", "message: string",
                                              "original: string", "replacements: string[]", "rule: string",
                                              "rule_label: string", "category: SuggestionCategory", "reason: string",
                                              "auto_apply: bool", "confident: bool"}));
  const bridge::NamedTypeDefinition* category = types.find("SuggestionCategory");
  ASSERT_NE(category, nullptr);
  ASSERT_EQ(category->variants.size(), 2u);
  EXPECT_EQ(category->variants[0].name, "correctness");
  EXPECT_EQ(category->variants[1].name, "clarity");
}

}  // namespace
}  // namespace murmex::commands
