// The program's own starter pack in a new library: rows, order and encoding.
#include <gtest/gtest.h>

#include "brand/starter_pack.h"
#include "phrases/phrase_store.h"
#include "phrases/testing/phrase_harness.h"

namespace murmex::phrases {
namespace {

struct Row {
  std::int64_t id;
  std::string key;
  std::string aliases;
  std::string expansion;
  std::int64_t sort_order;
  bool operator==(const Row&) const = default;
};

std::vector<Row> rows(const std::filesystem::path& db_path) {
  auto db = open_phrase_db(db_path).value();
  auto stmt = db.prepare("SELECT id, key, aliases, expansion, sort_order FROM phrases ORDER BY id").value();
  std::vector<Row> out;
  while (*stmt.step())
    out.push_back({stmt.column_int64(0), stmt.column_text(1), stmt.column_text(2), stmt.column_text(3),
                   stmt.column_int64(4)});
  return out;
}

TEST(StarterPackSeed, ANewLibraryGetsTheSevenPhrasesAndAnEmptiedOneGetsThemAgain) {
  testing::PhraseHarness h(brand::parse_starter_pack());
  const auto seeded = rows(h.manager().db_path());
  ASSERT_EQ(seeded.size(), 7u);
  const char* keys[] = {"thanks", "sig", "callback", "agenda", "appt", "followup", "questions"};
  for (std::size_t i = 0; i < seeded.size(); ++i) {
    EXPECT_EQ(seeded[i].id, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(seeded[i].key, keys[i]);
    EXPECT_EQ(seeded[i].sort_order, static_cast<std::int64_t>(i));
  }
  EXPECT_EQ(seeded[2].aliases, R"(["insert call back","insert callback"])");
  EXPECT_EQ(seeded[0].aliases, R"(["insert thanks"])");
  EXPECT_EQ(seeded[1].expansion, "Kind regards,\n[Your Name]\n[Your Title]");
  EXPECT_EQ(seeded[3].expansion, "Agenda:\n1. \n2. \n3. ");
  {
    auto db = open_phrase_db(h.manager().db_path()).value();
    EXPECT_EQ(*db.query_int64("SELECT COUNT(*) FROM phrase_meta"), 0);
    EXPECT_EQ(*db.query_int64("SELECT COUNT(*) FROM phrase_provenance"), 0);
    auto records = load_phrase_records(db).value();
    EXPECT_EQ(records[0].title, "");
    EXPECT_FALSE(records[0].favorite);
    ASSERT_TRUE(db.exec("DELETE FROM phrases"));
  }
  h.restart();
  const auto again = rows(h.manager().db_path());
  ASSERT_EQ(again.size(), 7u);
  EXPECT_EQ(again.front().id, 8);  // ids are never reused
  EXPECT_EQ(again.front().key, "thanks");
}

}  // namespace
}  // namespace murmex::phrases
