#include "phrases/dictionary_packs.h"

#include <fstream>

#include <gtest/gtest.h>

#include "common/json_record.h"
#include "common/log.h"
#include "common/testing/log_capture.h"
#include "common/testing/private_files.h"
#include "common/testing/test_files.h"
#include "phrases/testing/phrase_harness.h"
#include "platform/sim/sim_spell_dictionary.h"
#include "settings/settings_service.h"

namespace murmex::phrases {
namespace {

namespace fs = std::filesystem;
using test_support::ScratchDir;

void write_file(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> ids(const std::vector<DictionaryPack>& packs) {
  std::vector<std::string> out;
  for (const auto& p : packs) out.push_back(p.id);
  std::sort(out.begin(), out.end());
  return out;
}

std::string many_terms(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += "t" + std::to_string(i) + "\n";
  return text;
}

TEST(DictionaryPacks, BuiltInMedicalPackListsFirst) {
  ScratchDir dir;
  const auto with = list_dictionary_packs(dir.path(), {"medical"}, true);
  ASSERT_FALSE(with.empty());
  EXPECT_EQ(with.front(), (DictionaryPackInfo{"medical", "Medical Terminology", true, 932}));
  EXPECT_TRUE(list_dictionary_packs(dir.path(), {"medical"}, false).empty());
  EXPECT_EQ(json::to_text<std::vector<DictionaryPackInfo>>({with.front()}),
            "[{\"id\":\"medical\",\"label\":\"Medical Terminology\",\"enabled\":true,\"term_count\":932}]");
}

TEST(DictionaryPacks, DiscoveryTakesRegularTxtFilesOnce) {
  ScratchDir dir;
  for (const char* name : {"Cardiology.TXT", "cardio notes.txt", ".hidden.txt", "notes.md", "txt", "Medical.txt"})
    write_file(dir / name, "term\n");
  fs::create_directory(dir / "x.txt");
#ifndef _WIN32
  // Neither kind is skipped on Windows for want of it: wine makes no symbolic
  // links, and Windows keeps no FIFOs in its file system.
  fs::create_symlink(dir / "Cardiology.TXT", dir / "link.txt");
  ASSERT_TRUE(test_support::make_fifo(dir / "pipe.txt"));
#endif
  log::ScopedCapture logs;
  const auto packs = load_dictionary_packs(dir.path(), true);
  EXPECT_EQ(ids(packs), (std::vector<std::string>{"cardio notes", "cardiology", "medical"}));
  EXPECT_EQ(logs->find("dictionary_packs: duplicate pack id 'medical' (Medical.txt) skipped").size(), 1u);
  for (const auto& pack : packs)
    if (pack.id == "cardiology") {
      EXPECT_EQ(pack.label, "Cardiology");
    }
  EXPECT_EQ(label_from_id("\xC3\x9F" "x"), "SSx");  // upper-casing may give more than one character
}

TEST(DictionaryPacks, FileCountCap) {
  ScratchDir dir;
  for (int i = 0; i < 70; ++i) write_file(dir / ("p" + std::to_string(i) + ".txt"), "x\n");
  log::ScopedCapture logs;
  EXPECT_EQ(load_dictionary_packs(dir.path(), true).size(), 65u);   // the built-in pack and 64 files
  EXPECT_EQ(load_dictionary_packs(dir.path(), false).size(), 65u);  // 65 files
  EXPECT_EQ(logs->find("dictionary_packs: file-count cap (64) reached; ignoring the rest").size(), 2u);
}

TEST(DictionaryPacks, TermsAndHeaderLabels) {
  EXPECT_EQ(parse_pack_terms("\n  Foo  \n#Foo\nFoo#1\n\tBar Baz\nFoo"),
            (std::vector<std::string>{"Foo", "Foo#1", "Bar Baz", "Foo"}));
  EXPECT_EQ(parse_pack_terms("a\r\nb\r\n"), parse_pack_terms("a\nb\n"));
  struct Case {
    const char* text;
    std::optional<std::string> label;
  };
  const Case cases[] = {
      {"\n# plain comment\n#Label :  Renal Terms  \nterm\n", "Renal Terms"},
      {"#LABEL :Cardiology\n", "Cardiology"},
      {"# label:\n# label: Second\nx\n", "Second"},
      {"term\n# label: Late\n", std::nullopt},
      {"# labels: no\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(pack_header_label(c.text), c.label) << c.text;
}

TEST(DictionaryPacks, ReadingLimits) {
  ScratchDir dir;
  write_file(dir / "bom.txt", "\xEF\xBB\xBFterm\n\xFF\n");
  write_file(dir / "exact.txt", std::string(MAX_PACK_FILE_BYTES - 2, '#') + "\na");
  write_file(dir / "over.txt", std::string(MAX_PACK_FILE_BYTES, '#') + "\n");
  log::ScopedCapture logs;
  const auto infos = list_dictionary_packs(dir.path(), {}, false);
  std::map<std::string, std::uint64_t> counts;
  for (const auto& info : infos) counts[info.id] = info.term_count;
  EXPECT_EQ(counts["bom"], 2u);
  EXPECT_EQ(counts["exact"], 1u);
  EXPECT_EQ(counts["over"], 0u);
  EXPECT_EQ(logs->find("dictionary_packs: '" + (dir / "over.txt").string() + "' exceeds size cap (8388608 bytes); skipped")
                .size(),
            1u);
  EXPECT_EQ(parse_pack_terms(*read_pack_file({"bom", "Bom", dir / "bom.txt"})),
            (std::vector<std::string>{"term", "\xEF\xBF\xBD"}));
}

TEST(DictionaryPacks, TermCapKeepsTheFirstHalfMillion) {
  log::ScopedCapture logs;
  EXPECT_EQ(parse_pack_terms(many_terms(MAX_TERMS_PER_PACK)).size(), MAX_TERMS_PER_PACK);
  EXPECT_EQ(logs->find("dictionary_packs: term cap (500000) reached; truncating pack").size(), 1u);
  const auto terms = parse_pack_terms(many_terms(MAX_TERMS_PER_PACK + 1));
  EXPECT_EQ(terms.size(), MAX_TERMS_PER_PACK);
  EXPECT_EQ(terms.back(), "t499999");
}

TEST(DictionaryPacks, BuildInstallsEnabledPacksOnly) {
  ScratchDir dir;
  write_file(dir / "cardio.txt", "Stent\nheart\nstent\n");
  write_file(dir / "custom.txt", "# label: My Words\nZed\n");
  auto builtin = std::make_shared<platform::sim::WordSetDictionary>(std::initializer_list<std::string>{"heart"});
  const auto before = current_dictionary_set().generation;

  build_dictionary_set(dir.path(), std::vector<std::string>{}, true, builtin);
  auto set = current_dictionary_set();
  EXPECT_GT(set.generation, before);
  EXPECT_TRUE(set.dictionary->contains("heart"));  // the built-in words alone
  EXPECT_FALSE(set.dictionary->contains("Stent"));
  EXPECT_FALSE(set.dictionary->contains("Zed"));
  EXPECT_TRUE(set.jargon->empty());
  EXPECT_TRUE(set.custom_terms->empty());

  build_dictionary_set(dir.path(), std::vector<std::string>{"cardio", "custom", "missing"}, true, builtin);
  auto next = current_dictionary_set();
  EXPECT_GT(next.generation, set.generation);
  EXPECT_TRUE(next.dictionary->contains("Stent"));
  EXPECT_TRUE(next.dictionary->contains("Zed"));
  EXPECT_TRUE(next.dictionary->contains("heart"));
  EXPECT_FALSE(next.dictionary->contains("unknown"));
  EXPECT_EQ(*next.jargon, (std::unordered_set<std::string>{"stent", "zed"}));
  EXPECT_EQ(*next.custom_terms, (std::unordered_set<std::string>{"zed"}));
  EXPECT_FALSE(set.dictionary->contains("Stent"));  // a reader keeps the set it took
}

TEST(CustomWords, AddAndRemove) {
  testing::PhraseHarness h;
  ScratchDir dir;
  const fs::path folder = dir / "dictionaries";
  auto builtin = std::make_shared<platform::sim::WordSetDictionary>(std::initializer_list<std::string>{});

  auto added = add_custom_word(h.app(), folder, "  <Metoprolol>\x01 ", false, builtin);
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ(*added, std::vector<std::string>{"Metoprolol"});
  EXPECT_EQ(read_file(folder / "custom.txt"), std::string(CUSTOM_WORDS_HEADER) + "Metoprolol\n");
  EXPECT_EQ(settings::get_settings(h.app()).enabled_dictionary_packs, std::vector<std::string>{"custom"});
  EXPECT_EQ(list_dictionary_packs(folder, {"custom"}, false).front(),
            (DictionaryPackInfo{"custom", "My Words", true, 1}));
  EXPECT_EQ(*current_dictionary_set().custom_terms, (std::unordered_set<std::string>{"metoprolol"}));

  write_file(folder / "custom.txt", read_file(folder / "custom.txt") + "# by hand\nmetoprolol\n");
  EXPECT_EQ(*add_custom_word(h.app(), folder, "METOPROLOL", false, builtin),
            (std::vector<std::string>{"Metoprolol", "metoprolol"}));
  EXPECT_EQ(read_file(folder / "custom.txt"), std::string(CUSTOM_WORDS_HEADER) + "Metoprolol\nmetoprolol\n");
  EXPECT_EQ(settings::get_settings(h.app()).enabled_dictionary_packs.size(), 1u);

  EXPECT_TRUE(add_custom_word(h.app(), folder, std::string(60, 'w'), false, builtin));
  const std::pair<std::string, std::string> refused[] = {
      {std::string(61, 'w'), "That word is too long (max 60 characters)."},
      {"two words", "A custom word can't contain spaces \xE2\x80\x94 add one word at a time."},
      {"no\xC2\xA0" "break", "A custom word can't contain spaces \xE2\x80\x94 add one word at a time."},
      {"  ", "Enter a word to add."},
      {"\"<>'", "Enter a word to add."},
  };
  for (const auto& [word, message] : refused) EXPECT_EQ(add_custom_word(h.app(), folder, word, false, builtin).error(), message);

  EXPECT_EQ(*remove_custom_word(h.app(), folder, " METOPROLOL ", false, builtin), std::vector<std::string>{std::string(60, 'w')});
  EXPECT_EQ(settings::get_settings(h.app()).enabled_dictionary_packs, std::vector<std::string>{"custom"});
}

TEST(CustomWords, TheFolderAndTheWordListAreTheUsersAloneAlsoWhenLeftOpen) {
  testing::PhraseHarness h;
  ScratchDir dir;
  test_support::ScopedUmask usual(022);
  const fs::path folder = dir / "dictionaries";
  fs::create_directory(folder);
  write_file(folder / "custom.txt", "Xarelto\n");
  fs::permissions(folder, fs::perms(0755));
  fs::permissions(folder / "custom.txt", fs::perms(0644));
  auto builtin = std::make_shared<platform::sim::WordSetDictionary>(std::initializer_list<std::string>{});
  ASSERT_TRUE(add_custom_word(h.app(), folder, "Metoprolol", false, builtin));
  test_support::expect_users_alone({folder}, {folder / "custom.txt"});
}

TEST(CustomWords, AFileThatCannotBeReadWholeIsNeverRewritten) {
  testing::PhraseHarness h;
  ScratchDir dir;
  auto builtin = std::make_shared<platform::sim::WordSetDictionary>(std::initializer_list<std::string>{});
  const std::string big = many_terms(MAX_TERMS_PER_PACK + 1);
  write_file(dir / "custom.txt", big);
  for (auto result : {add_custom_word(h.app(), dir.path(), "new", false, builtin),
                      remove_custom_word(h.app(), dir.path(), "t0", false, builtin)}) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Your custom word list (custom.txt) could not be read in full, so it was left unchanged.");
  }
  EXPECT_EQ(read_file(dir / "custom.txt"), big);

#ifndef _WIN32  // Windows keeps no FIFOs in its file system.
  fs::remove(dir / "custom.txt");
  ASSERT_TRUE(test_support::make_fifo(dir / "custom.txt"));
  EXPECT_FALSE(add_custom_word(h.app(), dir.path(), "new", false, builtin));
  EXPECT_TRUE(fs::is_fifo(dir / "custom.txt"));
#endif
}

}  // namespace
}  // namespace murmex::phrases
