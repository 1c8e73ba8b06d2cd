#include "text/cleanup_prefs.h"

#include <gtest/gtest.h>

#include "brand/brand.h"
#include "settings/settings_service.h"
#include "text/testing/text_app.h"

namespace murmex::text {
namespace {

std::vector<std::string> stored_muted(const AppHandle& app) { return settings::get_settings(app).cleanup_muted_rules; }

TEST(CleanupPrefs, DefaultsComeFromTheBrand) {
  testing::TextApp t;
  const auto view = get_cleanup_prefs(*t.app);
  EXPECT_EQ(view.mode, brand::brand().defaults.writing_mode);
  EXPECT_TRUE(view.muted.empty());
  EXPECT_EQ(t.events->events().size(), 0u);  // reading sends nothing
}

TEST(CleanupPrefs, ModeChangesAreStoredAndAnnouncedEvenWhenUnchanged) {
  testing::TextApp t;
  auto view = set_cleanup_writing_mode(*t.app, WritingMode::Letter);
  ASSERT_TRUE(view) << view.error();
  EXPECT_EQ(view->mode, WritingMode::Letter);
  EXPECT_EQ(settings::get_settings(*t.app).cleanup_writing_mode, WritingMode::Letter);
  ASSERT_TRUE(set_cleanup_writing_mode(*t.app, WritingMode::Letter));
  const auto sent = t.events->named(kCleanupPrefsChangedEvent);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].payload_json, R"({"mode":"letter","muted":[]})");
  EXPECT_EQ(sent[1].target, platform::EventTarget::all_windows());
}

TEST(CleanupPrefs, MuteValidatesAndTrimsTheId) {
  testing::TextApp t;
  struct Case {
    std::string rule;
    bool valid;
  };
  const Case cases[] = {
      {"", false},
      {"   \t", false},
      {"Some_Rule", false},
      {"Some-Rule", false},
      {"Some Rule", false},
      {"Règle", false},
      {std::string(101, 'A'), false},
      {std::string(100, 'A'), true},
      {"  SpellCheck\n", true},
  };
  for (const auto& c : cases) {
    const auto before = t.events->count(kCleanupPrefsChangedEvent);
    const auto result = mute_cleanup_rule(*t.app, c.rule);
    EXPECT_EQ(result.ok(), c.valid) << c.rule;
    if (!c.valid) {
      EXPECT_EQ(result.error(), "Invalid rule id");
      EXPECT_EQ(t.events->count(kCleanupPrefsChangedEvent), before) << "no event for " << c.rule;
    }
  }
  EXPECT_EQ(stored_muted(*t.app), (std::vector<std::string>{std::string(100, 'A'), "SpellCheck"}));

  // Muting again keeps one entry, and still writes and announces.
  const auto again = mute_cleanup_rule(*t.app, "SpellCheck");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->muted.size(), 2u);
  EXPECT_EQ(t.events->count(kCleanupPrefsChangedEvent), 3u);
  const std::string long_id(100, 'A');
  EXPECT_EQ(t.events->named(kCleanupPrefsChangedEvent).back().payload_json,
            R"({"mode":"clinical_note","muted":[{"id":")" + long_id + R"(","label":")" + rule_label_for(long_id) +
                R"("},{"id":"SpellCheck","label":"Spelling"}]})");
}

TEST(CleanupPrefs, UnmuteRemovesEveryExactCopy) {
  testing::TextApp t;
  ASSERT_TRUE(settings::update_settings(*t.app, [](settings::AppSettings& s) {
    s.cleanup_muted_rules = {"AnA", "SomeRuleName", "AnA", "Spaces"};
  }));
  // An unknown id is listed with the label made from the id.
  EXPECT_EQ(get_cleanup_prefs(*t.app).muted[1], (MutedRule{"SomeRuleName", "Some rule name"}));

  auto view = unmute_cleanup_rule(*t.app, " AnA");  // not trimmed: nothing matches
  ASSERT_TRUE(view) << view.error();
  EXPECT_EQ(view->muted.size(), 4u);
  EXPECT_EQ(t.events->count(kCleanupPrefsChangedEvent), 1u);
  view = unmute_cleanup_rule(*t.app, "AnA");
  ASSERT_TRUE(view) << view.error();
  EXPECT_EQ(stored_muted(*t.app), (std::vector<std::string>{"SomeRuleName", "Spaces"}));
  EXPECT_EQ(view->muted, (std::vector<MutedRule>{{"SomeRuleName", "Some rule name"}, {"Spaces", "Extra spaces"}}));
}

TEST(CleanupPrefs, AnalysisPreferencesFollowTheSettings) {
  settings::AppSettings s;
  s.cleanup_writing_mode = WritingMode::Letter;
  s.cleanup_muted_rules = {"AnA", "AnA", "x y"};
  const CleanupPrefs prefs = build_cleanup_prefs(s);
  EXPECT_EQ(prefs.mode, WritingMode::Letter);
  EXPECT_EQ(prefs.muted, (std::set<std::string>{"AnA", "x y"}));
}

TEST(CleanupPrefs, EventFailuresAreDropped) {
  testing::TextApp t;
  t.events->fail_with("no windows");
  EXPECT_TRUE(mute_cleanup_rule(*t.app, "AnA").ok());
  EXPECT_EQ(stored_muted(*t.app), (std::vector<std::string>{"AnA"}));
}

}  // namespace
}  // namespace murmex::text
