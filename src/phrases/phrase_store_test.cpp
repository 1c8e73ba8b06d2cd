#include "phrases/phrase_store.h"

#include <gtest/gtest.h>

#include "phrases/phrase_editing.h"
#include "phrases/phrase_manager.h"
#include "phrases/testing/phrase_harness.h"

namespace murmex::phrases {
namespace {

using testing::PhraseHarness;

std::vector<std::pair<std::string, std::int64_t>> keys_and_orders(const std::filesystem::path& db_path) {
  auto db = open_phrase_db(db_path);
  auto stmt = db->prepare("SELECT key, sort_order FROM phrases ORDER BY id");
  std::vector<std::pair<std::string, std::int64_t>> out;
  while (*stmt->step()) out.emplace_back(stmt->column_text(0), stmt->column_int64(1));
  return out;
}

TEST(PhraseStore, FirstStartCreatesTheSchemaAndSeedsTheStarterPackOnce) {
  PhraseHarness h;
  auto db = open_phrase_db(h.manager().db_path());
  ASSERT_TRUE(db);
  EXPECT_EQ(*db->user_version(), 1);
#ifndef _WIN32  // Windows keeps an access list instead (the private-file tests check it)
  const auto perms = std::filesystem::status(h.manager().db_path()).permissions();
  EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
#endif
  for (const char* table : {"phrases", "phrase_meta", "phrase_provenance"})
    EXPECT_EQ(*db->query_int64("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?1", table), 1)
        << table;
  const std::vector<std::pair<std::string, std::int64_t>> seeded = {{"thanks", 0}, {"ros", 1}};
  EXPECT_EQ(keys_and_orders(h.manager().db_path()), seeded);
  auto records = get_phrases(h.manager());
  EXPECT_EQ(records->at(1).aliases, (std::vector<std::string>{"review of systems", "ros"}));
  EXPECT_EQ(records->at(0).title, "");
  EXPECT_FALSE(records->at(0).favorite);

  h.restart();  // a second start seeds nothing
  EXPECT_EQ(keys_and_orders(h.manager().db_path()), seeded);

  ASSERT_TRUE(delete_phrase(h.manager(), records->at(0).id));
  h.restart();  // one phrase left: still nothing seeded
  EXPECT_EQ(keys_and_orders(h.manager().db_path()).size(), 1u);

  ASSERT_TRUE(delete_phrase(h.manager(), records->at(1).id));
  h.restart();  // an emptied library is seeded again
  EXPECT_EQ(keys_and_orders(h.manager().db_path()).size(), 2u);
}

TEST(PhraseStore, AFileFromANewerProgramStopsStartUp) {
  PhraseHarness h;
  {
    auto db = open_phrase_db(h.manager().db_path());
    ASSERT_TRUE(db->set_user_version(2));
  }
  auto again = PhraseManager::create(h.data_dir(), FieldCommandLists{}, {});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "database schema version 2 is newer than this program supports (1)");
}

TEST(PhraseStore, AliasCellsThatAreNotStringArraysLoadAsNoAliases) {
  struct Case {
    const char* cell;
    std::vector<std::string> aliases;
  };
  const Case cases[] = {
      {"[]", {}},
      {"[\"a\",\"b c\"]", {"a", "b c"}},
      {" [ \"x\" ] \n", {"x"}},
      {"[\"\\u00e9\\n\"]", {"\xC3\xA9\n"}},
      {"[1]", {}},
      {"{\"a\":1}", {}},
      {"[\"a\"] x", {}},
      {"[\"a\",]", {}},
      {"[\"a\"", {}},
      {"", {}},
      {"[\"\xFF\"]", {}},
      {"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_aliases(c.cell), c.aliases) << c.cell;
  EXPECT_EQ(encode_aliases({"a", "b \"c\""}), "[\"a\",\"b \\\"c\\\"\"]");
  EXPECT_EQ(encode_aliases({}), "[]");
}

TEST(PhraseSetCompile, TriggersLabelsAndAliasOrder) {
  const std::vector<PhraseSource> records = {
      {"Sig", {"take as directed"}, "Sig one"},
      {"sig!", {}, "Sig two"},
      {".sig", {"Follow-up visit"}, "  Sig three  "},
      {"!!", {"  ", "  Spoken Label  "}, "Punct"},
      {"dup", {"take as directed"}, "Sig one"},
      {"three", {"a b c"}, "x"},
      {"blank", {"---", "!!"}, "y"},
  };
  const auto set = compile_phrase_set(records, {10, 11, 12, 13, 14});

  ASSERT_EQ(set.typed_triggers.count("sig"), 1u);
  EXPECT_EQ(set.typed_triggers.at("sig").expansion, "  Sig three  ");
  EXPECT_EQ(set.typed_triggers.at("sig").phrase_id, 12);
  EXPECT_EQ(set.typed_triggers.count(""), 0u);
  EXPECT_EQ(set.typed_triggers.at("three").phrase_id, std::nullopt);  // beyond the ids given

  EXPECT_EQ(set.labels.at("Sig one"), ".sig");  // the first phrase with an expansion keeps it
  EXPECT_EQ(set.labels.at("Sig three"), ".sig");
  EXPECT_EQ(set.labels.at("Punct"), "Spoken Label");

  std::vector<std::string> order;
  for (const auto& alias : set.aliases) order.push_back(join_words(alias.words));
  const std::vector<std::string> expected = {"take as directed", "follow up visit", "take as directed", "a b c",
                                             "spoken label"};
  EXPECT_EQ(order, expected);
  EXPECT_EQ(set.aliases[0].phrase_id, 10);  // earlier in the library wins the match
  EXPECT_EQ(set.aliases[2].phrase_id, 14);
  // Each alias carries its own phrase's expansion and id.
  std::vector<std::pair<std::string, std::optional<std::int64_t>>> carried;
  for (const auto& alias : set.aliases) carried.emplace_back(alias.expansion, alias.phrase_id);
  const std::vector<std::pair<std::string, std::optional<std::int64_t>>> expected_carried = {
      {"Sig one", 10}, {"  Sig three  ", 12}, {"Sig one", 14}, {"x", std::nullopt}, {"Punct", 13}};
  EXPECT_EQ(carried, expected_carried);
}

// A rebuild reads the library in its order (sort_order, then id) and picks
// up every change made to it since the last rebuild.
TEST(PhraseSet, RebuildFollowsTheLibraryOrderAndItsChanges) {
  PhraseHarness h(std::vector<StarterPhrase>{});
  std::int64_t late = 0, early = 0;
  {
    auto db = open_phrase_db(h.manager().db_path());
    late = *insert_phrase_row(*db, "Sig", {"take one daily"}, "Late", 5);
    early = *insert_phrase_row(*db, "sig", {"take one"}, "Early", 1);
    (void)*insert_phrase_row(*db, "", {"bare alias words"}, "Bare", 1);  // same order: id decides
    (void)db->exec("INSERT INTO phrase_meta (phrase_id, title, favorite) VALUES (" + std::to_string(late) +
                   ", 'Starred', 1)");
  }
  ASSERT_TRUE(h.manager().rebuild_phrase_set());
  auto set = h.manager().current();
  EXPECT_EQ(set->typed_triggers.at("sig").expansion, "Late");  // last in library order
  EXPECT_EQ(set->typed_triggers.at("sig").phrase_id, late);
  EXPECT_EQ(set->labels.at("Early"), ".sig");
  EXPECT_EQ(set->labels.at("Bare"), "bare alias words");
  std::vector<std::pair<std::string, std::optional<std::int64_t>>> aliases;
  for (const auto& alias : set->aliases) aliases.emplace_back(join_words(alias.words), alias.phrase_id);
  const std::vector<std::pair<std::string, std::optional<std::int64_t>>> expected = {
      {"bare alias words", early + 1}, {"take one daily", late}, {"take one", early}};
  EXPECT_EQ(aliases, expected);

  {
    auto db = open_phrase_db(h.manager().db_path());
    ASSERT_TRUE(db->execute("UPDATE phrases SET expansion = 'Changed', aliases = ?1 WHERE id = ?2",
                            encode_aliases({"new words"}), late));
    ASSERT_TRUE(db->execute("UPDATE phrases SET sort_order = 9 WHERE id = ?1", early));
  }
  ASSERT_TRUE(h.manager().rebuild_phrase_set());
  set = h.manager().current();
  EXPECT_EQ(set->typed_triggers.at("sig").expansion, "Early");  // now last in library order
  EXPECT_EQ(set->labels.at("Changed"), ".sig");
  ASSERT_EQ(set->aliases.size(), 3u);
  EXPECT_EQ(join_words(set->aliases[0].words), "bare alias words");
  EXPECT_EQ(join_words(set->aliases[1].words), "new words");
  EXPECT_EQ(set->aliases[1].expansion, "Changed");
  EXPECT_EQ(join_words(set->aliases[2].words), "take one");
}

TEST(PhraseSetCompile, AliasesLongestFirstThenLibraryOrder) {
  const std::vector<PhraseSource> records = {
      {"", {"one", "two words", "... --", "four words in all"}, "A"},
      {"", {"three more words", "single"}, "B"},
      {"", {"two again", "this has four-words"}, "C"},
      {"", {"five words in this alias", "last"}, "D"},
  };
  const auto set = compile_phrase_set(records, {1, 2, 3, 4});
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& alias : set.aliases) got.emplace_back(join_words(alias.words), alias.expansion);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"five words in this alias", "D"}, {"four words in all", "A"}, {"this has four words", "C"},
      {"three more words", "B"},         {"two words", "A"},          {"two again", "C"},
      {"one", "A"},                      {"single", "B"},             {"last", "D"},
  };
  EXPECT_EQ(got, expected);
}

TEST(PhraseSetCompile, FieldCommandsKeepUsableOnesOnceLongestFirst) {
  const auto commands = compile_field_commands({"next", "one two three four five", "  ", "go to next field"},
                                               {"previous field", "next", "back"});
  std::vector<std::pair<std::string, settings::FieldDirection>> got;
  for (const auto& c : commands) got.emplace_back(join_words(c.words), c.direction);
  const std::vector<std::pair<std::string, settings::FieldDirection>> expected = {
      {"go to next field", settings::FieldDirection::Next},
      {"previous field", settings::FieldDirection::Previous},
      {"next", settings::FieldDirection::Next},
      {"back", settings::FieldDirection::Previous},
  };
  EXPECT_EQ(got, expected);
}

TEST(PhraseSet, EmptyLibraryStillCarriesTheFieldCommands) {
  PhraseHarness h(std::vector<StarterPhrase>{});
  auto set = h.manager().current();
  EXPECT_TRUE(set->aliases.empty());
  EXPECT_TRUE(set->typed_triggers.empty());
  EXPECT_TRUE(set->labels.empty());
  EXPECT_EQ(set->field_commands.size(), 4u);
}

}  // namespace
}  // namespace murmex::phrases
