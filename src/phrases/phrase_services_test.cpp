// The phrase library at start-up: it opens in the data directory, the user's
// alone, with the stored field commands; and the phrase set of a program
// without a library.
#include "phrases/phrase_services.h"

#include <gtest/gtest.h>

#include "common/testing/private_files.h"
#include "phrases/phrase_editing.h"
#include "phrases/phrase_import.h"
#include "phrases/phrase_store.h"
#include "phrases/testing/phrase_harness.h"
#include "settings/portable.h"
#include "settings/settings_service.h"

namespace murmex::phrases {
namespace {

TEST(PhraseServices, TheLibraryOpensInTheDataFolderWithTheStoredFieldCommands) {
  testing::PhraseHarness h;
  ASSERT_TRUE(settings::update_settings(h.app(), [](settings::AppSettings& s) {
    s.field_next_commands = {"jump ahead"};
  }));
  auto manager = open_phrase_library(h.app(), testing::small_starter_pack);
  ASSERT_TRUE(manager.ok()) << manager.error();
  EXPECT_EQ((*manager)->db_path().parent_path(), settings::app_data_dir(h.app()).value());
  EXPECT_EQ((*manager)->copy_field_commands().next, std::vector<std::string>{"jump ahead"});
  EXPECT_EQ(get_phrases(**manager)->size(), testing::small_starter_pack().size());
}

TEST(PhraseServices, WithoutALibraryTheStarterPackIsCompiledWithTheStoredFieldCommands) {
  testing::PhraseHarness h;  // its manager is not registered
  ASSERT_TRUE(settings::update_settings(h.app(), [](settings::AppSettings& s) {
    s.field_next_commands = {"jump ahead"};
    s.field_previous_commands = {"go back one"};
  }));
  auto a = testing::starter_phrase_set(h.app(), testing::small_starter_pack);
  auto b = testing::starter_phrase_set(h.app(), testing::small_starter_pack);
  EXPECT_NE(a.get(), b.get());  // compiled afresh on each call
  ASSERT_EQ(a->typed_triggers.count("thanks"), 1u);
  EXPECT_EQ(a->typed_triggers.at("thanks").phrase_id, std::nullopt);
  std::vector<std::pair<std::string, settings::FieldDirection>> commands;
  for (const auto& c : a->field_commands) commands.emplace_back(join_words(c.words), c.direction);
  EXPECT_EQ(commands, (std::vector<std::pair<std::string, settings::FieldDirection>>{
                          {"go back one", settings::FieldDirection::Previous}, {"jump ahead", settings::FieldDirection::Next}}));

  // The program's own pack by default.
  auto own = testing::starter_phrase_set(h.app());
  EXPECT_EQ(own->typed_triggers.at("sig").expansion, "Kind regards,\n[Your Name]\n[Your Title]");

}

TEST(PhraseServices, TheDataFolderAndTheLibraryAreTheUsersAloneAlsoWhenLeftOpen) {
  testing::PhraseHarness h;
  test_support::ScopedUmask usual(022);
  const auto data = settings::app_data_dir(h.app()).value();
  const auto db = data / kPhraseDbFileName;
  // As an earlier release left them.
  std::filesystem::create_directories(data);
  (void)sqlite::Connection::open(db).value();
  std::filesystem::permissions(data, std::filesystem::perms(0755));
  std::filesystem::permissions(db, std::filesystem::perms(0644));
  auto manager = open_phrase_library(h.app(), testing::small_starter_pack);
  ASSERT_TRUE(manager.ok()) << manager.error();
  test_support::expect_users_alone({data}, {db});
}

}  // namespace
}  // namespace murmex::phrases
