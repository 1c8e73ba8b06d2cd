#include "phrases/phrase_editing.h"

#include <atomic>
#include <string>

#include <gtest/gtest.h>

#include "common/json_record.h"
#include "common/thread.h"
#include "phrases/testing/phrase_harness.h"

namespace murmex::phrases {
namespace {

using testing::PhraseHarness;

PhraseInput input(std::string key, std::vector<std::string> aliases = {}, std::string expansion = "text",
                  std::optional<std::string> title = {}) {
  return {std::move(key), std::move(aliases), std::move(expansion), std::move(title)};
}

TEST(PhraseEditing, AddAppendsChecksAndReachesThePhraseSet) {
  PhraseHarness h(std::vector<StarterPhrase>{});
  auto first = add_phrase(h.manager(), input("hpi", {"history of present illness"}, "HPI: "));
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(json::to_text<PhraseRecord>(*first),
            "{\"id\":1,\"key\":\"hpi\",\"aliases\":[\"history of present illness\"],\"expansion\":\"HPI: \","
            "\"title\":\"\",\"favorite\":false}");
  auto second = add_phrase(h.manager(), input("pe", {"the"}));  // a warning alone does not stop the save
  ASSERT_TRUE(second) << second.error();
  auto db = open_phrase_db(h.manager().db_path());
  EXPECT_EQ(*db->query_int64("SELECT sort_order FROM phrases WHERE id = ?1", second->id), 1);
  EXPECT_EQ(*db->query_int64("SELECT COUNT(*) FROM phrase_meta"), 0);  // no title, no meta row

  auto set = h.manager().current();
  EXPECT_EQ(set->typed_triggers.at("hpi").phrase_id, first->id);
  EXPECT_EQ(set->aliases.front().words.size(), 4u);

  auto duplicate = add_phrase(h.manager(), input(".HPI"));
  ASSERT_FALSE(duplicate);
  EXPECT_EQ(duplicate.error(), "phrase:invalid");
  EXPECT_EQ(get_phrases(h.manager())->size(), 2u);
}

TEST(PhraseEditing, TitlesAreCleanedOnSave) {
  struct Case {
    std::string given;
    std::string stored;
  };
  const Case cases[] = {
      {"Line one\r\nLine two", "Line one  Line two"},
      {"  padded \n", "padded"},
      {std::string(130, 'x'), std::string(120, 'x')},
      {std::string(119, 'x') + " tail", std::string(119, 'x')},
      {std::string(119, 'a') + "\xC3\xA9\xC3\xA9", std::string(119, 'a') + "\xC3\xA9"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_title(c.given), c.stored) << c.given;

  PhraseHarness h(std::vector<StarterPhrase>{});
  auto added = add_phrase(h.manager(), input("a", {}, "x", "Two\r\nlines"));
  ASSERT_TRUE(added);
  EXPECT_EQ(added->title, "Two  lines");
}

TEST(PhraseEditing, UpdateKeepsPositionAndTitleRulesAndChecksFirst) {
  PhraseHarness h;
  const auto thanks = get_phrases(h.manager())->at(0);
  ASSERT_TRUE(set_phrase_favorite(h.manager(), thanks.id, true));
  auto titled = update_phrase(h.manager(), thanks.id, input("thanks", {"insert thanks"}, "Thanks!", "Thanks"));
  ASSERT_TRUE(titled) << titled.error();  // its own key and alias pass: it is not compared with itself
  EXPECT_EQ(titled->title, "Thanks");
  EXPECT_TRUE(titled->favorite);

  auto kept = update_phrase(h.manager(), thanks.id, input("thx", {}, "Thanks!!"));
  EXPECT_EQ(kept->title, "Thanks");
  auto cleared = update_phrase(h.manager(), thanks.id, input("thx", {}, "Thanks!!", ""));
  EXPECT_EQ(cleared->title, "");
  EXPECT_EQ(get_phrases(h.manager())->front().id, thanks.id);  // position unchanged
  EXPECT_EQ(h.manager().current()->typed_triggers.count("thanks"), 0u);
  EXPECT_EQ(h.manager().current()->typed_triggers.count("thx"), 1u);

  EXPECT_EQ(update_phrase(h.manager(), 999, input("free")).error(), "phrase 999 not found");
  EXPECT_EQ(update_phrase(h.manager(), 999, input("ros")).error(), "phrase:invalid");
}

TEST(PhraseEditing, DeleteAndFavorite) {
  PhraseHarness h;
  const auto records = *get_phrases(h.manager());
  ASSERT_TRUE(set_phrase_favorite(h.manager(), records[0].id, true));
  ASSERT_TRUE(set_phrase_favorite(h.manager(), records[0].id, true));
  auto db = open_phrase_db(h.manager().db_path());
  EXPECT_EQ(*db->query_int64("SELECT COUNT(*) FROM phrase_meta WHERE favorite = 1"), 1);
  EXPECT_EQ(set_phrase_favorite(h.manager(), 999, true).error(), "phrase 999 not found");
  EXPECT_EQ(*db->query_int64("SELECT COUNT(*) FROM phrase_meta"), 1);

  ASSERT_TRUE(delete_phrase(h.manager(), records[0].id));
  EXPECT_EQ(*db->query_int64("SELECT COUNT(*) FROM phrase_meta"), 0);
  EXPECT_EQ(h.manager().current()->typed_triggers.count("thanks"), 0u);
  auto before = h.manager().current();
  ASSERT_TRUE(delete_phrase(h.manager(), 12345));  // not in the library: no error, set rebuilt
  EXPECT_NE(h.manager().current().get(), before.get());
}

// Adds racing each other with the same trigger: the check and the insert share
// one write lock, so exactly one of them saves it.
TEST(PhraseEditing, RacingAddsCannotBothTakeOneTrigger) {
  PhraseHarness h(std::vector<StarterPhrase>{});
  constexpr int kWriters = 6;
  std::atomic<int> saved{0}, refused{0};
  std::vector<Thread> threads;
  for (int i = 0; i < kWriters; ++i) {
    auto thread = spawn_named("phrase-writer-" + std::to_string(i), [&h, &saved, &refused, i] {
      auto added = add_phrase(h.manager(), input("same", {"spoken same " + std::to_string(i)}));
      if (added) ++saved;
      else if (added.error() == "phrase:invalid") ++refused;
    });
    ASSERT_TRUE(thread);
    threads.push_back(std::move(*thread));
  }
  for (auto& t : threads) ASSERT_TRUE(t.join());
  EXPECT_EQ(saved.load(), 1);
  EXPECT_EQ(refused.load(), kWriters - 1);
  EXPECT_EQ(get_phrases(h.manager())->size(), 1u);
}

}  // namespace
}  // namespace murmex::phrases
