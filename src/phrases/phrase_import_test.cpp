#include "phrases/phrase_import.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "common/json_record.h"
#include "common/log.h"
#include "common/testing/log_capture.h"
#include "phrases/phrase_editing.h"
#include "phrases/testing/phrase_harness.h"

namespace murmex::phrases {
namespace {

using testing::pack_of;
using testing::PhraseHarness;

PhraseInput plain(std::string key, std::string expansion = "library text") {
  return {std::move(key), {}, std::move(expansion), {}};
}

TEST(ImportState, TokensReplacementAndOneShotErrors) {
  PhraseHarness h;
  PhraseImportState state;
  auto pending = get_pending_phrase_import(state, h.manager());
  EXPECT_EQ(json::to_text<PendingPhraseImport>(*pending), "{\"preview\":null,\"error\":null}");

  state.park_import(pack_of("first", {"a"}), ImportOrigin::Link);
  state.park_import(pack_of("second", {"b"}), ImportOrigin::File);
  cancel_phrase_import(state, 1);  // the first import is gone already: nothing changes
  pending = get_pending_phrase_import(state, h.manager());
  ASSERT_TRUE(pending->preview);
  EXPECT_EQ(pending->preview->token, 2u);
  EXPECT_EQ(pending->preview->pack_id, "second");
  EXPECT_EQ(pending->preview->origin, ImportOrigin::File);

  state.reject_import("import:bad_link|missing `v`");
  pending = get_pending_phrase_import(state, h.manager());
  EXPECT_FALSE(pending->preview);
  EXPECT_EQ(pending->error, "import:bad_link|missing `v`");
  pending = get_pending_phrase_import(state, h.manager());
  EXPECT_FALSE(pending->error);  // reported once

  state.park_import(pack_of("third", {"c"}), ImportOrigin::Link);
  cancel_phrase_import(state, 99);
  EXPECT_TRUE(get_pending_phrase_import(state, h.manager())->preview);
  cancel_phrase_import(state, 3);
  EXPECT_FALSE(get_pending_phrase_import(state, h.manager())->preview);
}

TEST(ImportState, TokenAfterTheLargestIsOne) {
  PhraseImportState state(UINT32_MAX - 1);
  state.park_import(pack_of("p", {"a"}), ImportOrigin::File);
  EXPECT_TRUE(state.with_parked([](const ParkedImport* p) { return p->token == UINT32_MAX; }));
  state.park_import(pack_of("p", {"a"}), ImportOrigin::File);
  EXPECT_FALSE(state.take(0));
  EXPECT_TRUE(state.take(1));
}

TEST(ImportKeys, ConflictsKeepBothKeysAndPreviewText) {
  const std::vector<PhraseKey> library = {{3, "note"}, {5, ""}, {7, "NOTE"}, {9, ".Sig!"}};
  EXPECT_EQ(find_conflicting_phrase(library, "Note"), 3);
  EXPECT_EQ(find_conflicting_phrase(library, "sig"), 9);  // matched as typed triggers are
  EXPECT_EQ(find_conflicting_phrase(library, "other"), std::nullopt);
  EXPECT_EQ(find_conflicting_phrase({{5, ""}}, "x"), std::nullopt);

  EXPECT_EQ(make_keep_both_key("rosneg", {"rosneg"}), "rosneg2");
  EXPECT_EQ(make_keep_both_key("rosneg", {"rosneg", "rosneg2"}), "rosneg3");
  EXPECT_EQ(make_keep_both_key("RosNeg", {}), "RosNeg2");
  const std::string long_key(64, 'k');
  EXPECT_EQ(make_keep_both_key(long_key, {long_key}), std::string(63, 'k') + "2");
  std::unordered_set<std::string> taken = {long_key};
  for (int n = 2; n <= 9; ++n) taken.insert(std::string(63, 'k') + std::to_string(n));
  EXPECT_EQ(make_keep_both_key(long_key, taken), std::string(62, 'k') + "10");

  EXPECT_EQ(preview_text(std::string(240, 'x')), std::string(240, 'x'));
  EXPECT_EQ(preview_text(std::string(241, 'x')), std::string(240, 'x') + "\xE2\x80\xA6");
  std::string accents;
  for (int i = 0; i < 241; ++i) accents += "\xC3\xA9";
  EXPECT_EQ(preview_text(accents), accents.substr(0, 480) + "\xE2\x80\xA6");
}

TEST(ImportPreview, ConflictsAreComputedAgainstTheCurrentLibrary) {
  PhraseHarness h(std::vector<StarterPhrase>{});
  ASSERT_TRUE(add_phrase(h.manager(), plain("rosneg", std::string(300, 'r'))));
  PhraseImportState state;
  auto pack = pack_of("cardio", {"rosneg", "rosneg2", "hpi"});
  pack.phrases[0].aliases = {"ros negative"};
  state.park_import(pack, ImportOrigin::Link);
  auto pending = get_pending_phrase_import(state, h.manager());
  ASSERT_TRUE(pending) << pending.error();
  const auto& preview = *pending->preview;
  EXPECT_EQ(preview.library_count, 1u);
  ASSERT_TRUE(preview.items[0].conflict);
  EXPECT_EQ(preview.items[0].conflict->keep_both_key, "rosneg3");  // the pack itself holds rosneg2
  EXPECT_EQ(preview.items[0].conflict->existing_preview, std::string(240, 'r') + "\xE2\x80\xA6");
  EXPECT_FALSE(preview.items[2].conflict);
  const std::string start =
            "{\"token\":1,\"origin\":\"link\",\"pack_id\":\"cardio\",\"pack_version\":\"1.0.0\",\"items\":[{\"index\":0,"
            "\"phrase_id\":\"p-rosneg\",\"key\":\"rosneg\",\"aliases\":[\"ros negative\"],\"preview\":\"Expansion of "
            "rosneg\",\"license\":\"CC0\",\"contributor\":\"tests\",\"conflict\":{\"existing_id\":1,\"existing_previ";
  EXPECT_EQ(json::to_text<PhraseImportPreview>(preview).substr(0, start.size()), start);

  ASSERT_TRUE(add_phrase(h.manager(), plain("HPI")));
  pending = get_pending_phrase_import(state, h.manager());
  ASSERT_TRUE(pending->preview->items[2].conflict);
  EXPECT_EQ(pending->preview->library_count, 2u);
}

struct ApplyFixture : ::testing::Test {
  PhraseHarness h{std::vector<StarterPhrase>{}};
  PhraseImportState state;

  Result<ImportOutcome> apply(const ValidatedPack& pack, std::vector<ImportChoice> choices) {
    state.park_import(pack, ImportOrigin::File);
    const auto token = state.with_parked([](const ParkedImport* p) { return p->token; });
    return apply_phrase_import(h.app(), state, h.manager(), token, choices);
  }
  std::vector<PhraseRecord> library() { return *get_phrases(h.manager()); }
  std::int64_t count(const char* sql) {
    auto db = open_phrase_db(h.manager().db_path());
    return *db->query_int64(sql);
  }
};

TEST_F(ApplyFixture, DefaultsAddFreeItemsAndSkipConflicts) {
  auto existing = add_phrase(h.manager(), plain("rosneg"));
  ASSERT_TRUE(set_phrase_favorite(h.manager(), existing->id, true));
  auto outcome = apply(pack_of("cardio", {"rosneg", "hpi", "pe"}), {});
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(json::to_text<ImportOutcome>(*outcome),
            "{\"added\":2,\"replaced\":0,\"skipped\":1,"
            "\"renamed\":[],\"dropped_aliases\":[]}");
  const auto records = library();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1].key, "hpi");
  EXPECT_EQ(count("SELECT sort_order FROM phrases WHERE key = 'pe'"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM phrase_provenance WHERE source = 'tellaby' AND source_slug = 'cardio' "
                  "AND source_version = '1.0.0' AND source_revision = 1 AND imported_at = 1700000000"),
            2);
  EXPECT_EQ(h.manager().current()->typed_triggers.count("pe"), 1u);
  EXPECT_EQ(h.events().count("phrases-changed"), 1u);
  EXPECT_EQ(h.events().named("phrases-changed").front().payload_json, "null");
}

TEST_F(ApplyFixture, ChoicesKeepBothReplaceAndIgnoredIndexes) {
  auto existing = add_phrase(h.manager(), {"Rosneg", {}, "old", "My title"});
  ASSERT_TRUE(set_phrase_favorite(h.manager(), existing->id, true));
  auto pack = pack_of("cardio", {"rosneg", "free", "other"});
  pack.phrases[0].revision = 7;
  auto outcome = apply(pack, {{0, ImportAction::Replace},
                              {1, ImportAction::Import},
                              {1, ImportAction::KeepBoth},  // the later choice counts; no conflict: added as is
                              {2, ImportAction::Skip},
                              {3, ImportAction::Replace},  // beyond the pack: ignored
                              {99, ImportAction::Skip}});
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(json::to_text<ImportOutcome>(*outcome),
            "{\"added\":1,\"replaced\":1,\"skipped\":1,"
            "\"renamed\":[],\"dropped_aliases\":[]}");
  const auto replaced = library().front();
  EXPECT_EQ(replaced.id, existing->id);
  EXPECT_EQ(replaced.key, "Rosneg");
  EXPECT_EQ(replaced.title, "My title");
  EXPECT_TRUE(replaced.favorite);
  EXPECT_EQ(replaced.expansion, "Expansion of rosneg");
  EXPECT_EQ(count("SELECT source_revision FROM phrase_provenance WHERE phrase_id = 1"), 7);

  // Replaced again by a later import: one provenance row, the newest.
  pack.phrases[0].revision = 8;
  ASSERT_TRUE(apply(pack, {{0, ImportAction::Replace}, {1, ImportAction::Skip}}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM phrase_provenance WHERE phrase_id = 1"), 1);
  EXPECT_EQ(count("SELECT source_revision FROM phrase_provenance WHERE phrase_id = 1"), 8);

  auto renamed = apply(pack_of("cardio", {"rosneg"}), {{0, ImportAction::KeepBoth}});
  ASSERT_TRUE(renamed);
  EXPECT_EQ(json::to_text<ImportOutcome>(*renamed),
            "{\"added\":1,\"replaced\":0,\"skipped\":0,"
            "\"renamed\":[[\"rosneg\",\"rosneg2\"]],\"dropped_aliases\":[]}");
}

TEST_F(ApplyFixture, TwoKeepBothItemsGetDistinctKeys) {
  const std::string a = std::string(63, 'k') + "a", b = std::string(63, 'k') + "b";
  ASSERT_TRUE(add_phrase(h.manager(), plain(a)));
  ASSERT_TRUE(add_phrase(h.manager(), plain(b)));
  auto outcome = apply(pack_of("p", {a, b}), {{0, ImportAction::KeepBoth}, {1, ImportAction::KeepBoth}});
  ASSERT_TRUE(outcome);
  ASSERT_EQ(outcome->renamed.size(), 2u);
  EXPECT_EQ(outcome->renamed[0].second, std::string(63, 'k') + "2");
  EXPECT_EQ(outcome->renamed[1].second, std::string(63, 'k') + "3");
}

TEST_F(ApplyFixture, ImportedShortcutsNeverTakeOverATypedTrigger) {
  // ".Sig!" is typed as .sig; a pack key "sig" must count as a conflict.
  auto existing = add_phrase(h.manager(), plain(".Sig!", "mine"));
  ASSERT_TRUE(apply(pack_of("p", {"sig"}), {{0, ImportAction::Import}}));
  EXPECT_EQ(library().size(), 1u);
  EXPECT_EQ(h.manager().current()->typed_triggers.at("sig").expansion, "mine");
}

// Aliases are decided against the library as the whole apply leaves it, so
// the order of the pack does not matter; what the preview says is left out is
// what the apply leaves out and names.
struct AliasCase {
  const char* name;
  std::vector<std::pair<std::string, std::vector<std::string>>> pack;  // key, aliases
  std::map<std::string, ImportAction> choices;                         // by key; others take their default
  std::vector<std::pair<std::string, std::string>> left_out;           // key, alias
};

struct AliasRun {
  std::vector<std::pair<std::string, std::string>> previewed, named;
  std::map<std::string, std::vector<std::string>> stored;  // by pack key, for the phrases written
};

// A library with "thanks" (insert thanks) and "old" (old alias, moved alias).
AliasRun run_alias_case(const AliasCase& c, bool reversed) {
  PhraseHarness h(std::vector<StarterPhrase>{});
  EXPECT_TRUE(add_phrase(h.manager(), {"thanks", {"insert thanks"}, "Thanks", {}}));
  EXPECT_TRUE(add_phrase(h.manager(), {"old", {"old alias", "moved alias"}, "Old", {}}));
  auto entries = c.pack;
  if (reversed) std::reverse(entries.begin(), entries.end());
  ValidatedPack pack = pack_of("p", {});
  std::vector<ImportChoice> choices;
  for (const auto& [key, aliases] : entries) {
    pack.phrases.push_back({"p-" + key, 1, key, aliases, "Expansion of " + key, "CC0", "tests"});
    if (auto choice = c.choices.find(key); choice != c.choices.end())
      choices.push_back({static_cast<std::uint32_t>(pack.phrases.size() - 1), choice->second});
  }
  PhraseImportState state;
  state.park_import(pack, ImportOrigin::File);
  AliasRun run;
  const auto preview = build_import_preview(h.manager(), *state.take(1));
  EXPECT_TRUE(preview) << preview.error();
  for (const auto& item : preview->items) {
    auto choice = c.choices.find(item.key);
    const ImportAction action = choice != c.choices.end() ? choice->second
                                : item.conflict           ? ImportAction::Skip
                                                          : ImportAction::Import;
    if (action == ImportAction::Skip || (item.conflict && action == ImportAction::Import)) continue;
    const auto& listed = item.conflict && action == ImportAction::Replace ? item.conflict->replace_dropped_aliases
                                                                          : item.dropped_aliases;
    for (const auto& alias : listed) run.previewed.emplace_back(item.key, alias);
  }
  state.park_import(pack, ImportOrigin::File);
  auto outcome = apply_phrase_import(h.app(), state, h.manager(), 2, choices);
  EXPECT_TRUE(outcome) << outcome.error();
  run.named = outcome->dropped_aliases;
  const auto records = get_phrases(h.manager());
  for (const auto& record : *records) {
    auto written = std::find_if(pack.phrases.begin(), pack.phrases.end(),
                                [&](const ValidatedPhrase& p) { return p.expansion == record.expansion; });
    if (written != pack.phrases.end()) run.stored[written->key] = record.aliases;
  }
  std::sort(run.previewed.begin(), run.previewed.end());
  std::sort(run.named.begin(), run.named.end());
  return run;
}

TEST(ImportAliases, LeftOutAliasesArePreviewedNamedAndIndependentOfPackOrder) {
  const AliasCase cases[] = {
      {"the editor's rules, the library and repeats",
       {{"one", {"comma", "next field now", "literal x", "Insert Thanks", "good alias", "Good-Alias", "---"}}},
       {},
       {{"one", "comma"}, {"one", "next field now"}, {"one", "literal x"}, {"one", "Insert Thanks"},
        {"one", "Good-Alias"}}},
      {"two phrases of the pack share an alias: neither keeps it",
       {{"a", {"chest pain", "own a"}}, {"b", {"Chest-Pain", "own b"}}, {"c", {"own c"}}},
       {},
       {{"a", "chest pain"}, {"b", "Chest-Pain"}}},
      {"a phrase the apply skips takes no alias away",
       {{"a", {"old alias"}}, {"old", {"own alias"}}, {"b", {"own alias"}}},
       {},
       {{"a", "old alias"}}},
      {"a replacing phrase keeps the aliases of the phrase it replaces",
       {{"old", {"Old Alias", "insert thanks"}}, {"a", {"own alias"}}},
       {{"old", ImportAction::Replace}},
       {{"old", "insert thanks"}}},
      {"a phrase kept beside the library one clashes with it",
       {{"old", {"old alias", "fresh alias"}}},
       {{"old", ImportAction::KeepBoth}},
       {{"old", "old alias"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto expected = c.left_out;
    std::sort(expected.begin(), expected.end());
    const AliasRun forward = run_alias_case(c, false), backward = run_alias_case(c, true);
    EXPECT_EQ(forward.named, expected);
    EXPECT_EQ(forward.previewed, expected);
    EXPECT_EQ(backward.named, expected);
    EXPECT_EQ(backward.previewed, expected);
    EXPECT_EQ(forward.stored, backward.stored);
    // What is stored is the pack's aliases less those named.
    for (const auto& [key, aliases] : c.pack) {
      auto stored = forward.stored.find(key);
      if (stored == forward.stored.end()) continue;
      std::vector<std::string> kept;
      for (const auto& alias : aliases)
        if (!std::count(expected.begin(), expected.end(), std::pair(key, alias))) kept.push_back(alias);
      EXPECT_EQ(stored->second, kept) << key;
    }
  }
}

// The decision rests on the library after the apply: an alias the library
// phrase gives up by being replaced is free for another phrase of the pack.
TEST_F(ApplyFixture, AnAliasGivenUpByAReplacedPhraseIsKept) {
  ASSERT_TRUE(add_phrase(h.manager(), {"old", {"moved alias"}, "Old", {}}));
  auto pack = pack_of("p", {"new", "old"});
  pack.phrases[0].aliases = {"moved alias"};
  pack.phrases[1].aliases = {"old alias"};
  log::ScopedCapture logs;
  // Skipped, the library phrase keeps its alias and the new phrase goes without.
  auto skipped = apply(pack, {});
  ASSERT_TRUE(skipped) << skipped.error();
  EXPECT_EQ(json::to_text<ImportOutcome>(*skipped),
            "{\"added\":1,\"replaced\":0,\"skipped\":1,"
            "\"renamed\":[],\"dropped_aliases\":[[\"new\",\"moved alias\"]]}");
  EXPECT_EQ(logs->find("phrase import: 1 spoken alias(es) of pack `p` left out: they clash with existing triggers")
                .size(),
            1u);

  ASSERT_TRUE(delete_phrase(h.manager(), library().back().id));
  auto replaced = apply(pack, {{1, ImportAction::Replace}});
  ASSERT_TRUE(replaced) << replaced.error();
  EXPECT_TRUE(replaced->dropped_aliases.empty());
  EXPECT_EQ(library().back().aliases, std::vector<std::string>{"moved alias"});
  EXPECT_EQ(h.manager().current()->aliases.size(), 2u);
}

TEST_F(ApplyFixture, StaleTokensAndAllSkipped) {
  EXPECT_EQ(apply_phrase_import(h.app(), state, h.manager(), 1, {}).error(), "import:stale");
  ASSERT_TRUE(add_phrase(h.manager(), plain("a")));
  auto outcome = apply(pack_of("p", {"a"}), {});
  ASSERT_TRUE(outcome);
  EXPECT_EQ(json::to_text<ImportOutcome>(*outcome),
            "{\"added\":0,\"replaced\":0,\"skipped\":1,"
            "\"renamed\":[],\"dropped_aliases\":[]}");
  EXPECT_EQ(h.events().count("phrases-changed"), 1u);
  EXPECT_EQ(apply_phrase_import(h.app(), state, h.manager(), 1, {}).error(), "import:stale");
}

TEST_F(ApplyFixture, AFailedWriteLeavesNothingOfThePack) {
  {
    // A phrase id the pack's second insert will want to take is occupied in
    // provenance only by a trigger that refuses the row.
    auto db = open_phrase_db(h.manager().db_path());
    ASSERT_TRUE(db->exec("CREATE TRIGGER refuse BEFORE INSERT ON phrase_provenance WHEN NEW.source_phrase_id = "
                         "'p-b' BEGIN SELECT RAISE(ABORT, 'refused by test'); END"));
  }
  auto outcome = apply(pack_of("p", {"a", "b", "c"}), {});
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "refused by test");
  EXPECT_TRUE(library().empty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM phrase_provenance"), 0);
  EXPECT_EQ(h.events().count("phrases-changed"), 0u);
  EXPECT_FALSE(get_pending_phrase_import(state, h.manager())->preview);  // the parked import is gone
}

#ifndef _WIN32  // Windows does not move a file that is open, which is how the fault is made
// Once the transaction has committed, a failure to recompile must not read as
// a failed import: the reply says the phrases were saved.
TEST_F(ApplyFixture, ARebuildFailureAfterTheCommitSaysTheChangeWasSaved) {
  const auto db_path = h.manager().db_path();
  const auto moved = db_path.parent_path() / "moved.db";
  const auto before = h.manager().current();
  state.park_import(pack_of("p", {"a", "b"}), ImportOrigin::File);
  const auto token = state.with_parked([](const ParkedImport* p) { return p->token; });
  // After the last write the file moves away (the apply keeps its open file)
  // and a folder takes its name, so the rebuild cannot open the library.
  auto outcome = apply_phrase_import(h.app(), state, h.manager(), token, {}, [&](std::size_t written) {
    if (written < 2) return;
    std::filesystem::rename(db_path, moved);
    std::filesystem::create_directory(db_path);
  });
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().rfind("The change was saved, but dictation keeps the previous phrases", 0), 0u)
      << outcome.error();
  EXPECT_EQ(h.manager().current(), before);
  EXPECT_EQ(h.events().count("phrases-changed"), 1u);
  std::filesystem::remove(db_path);
  std::filesystem::rename(moved, db_path);
  EXPECT_EQ(library().size(), 2u);
}
#endif

TEST_F(ApplyFixture, SortPositionsContinueAfterTheHighest) {
  {
    auto db = open_phrase_db(h.manager().db_path());
    ASSERT_TRUE(insert_phrase_row(*db, "x", {}, "x", 7));
  }
  ASSERT_TRUE(apply(pack_of("p", {"a", "b"}), {}));
  EXPECT_EQ(count("SELECT sort_order FROM phrases WHERE key = 'b'"), 9);
}

}  // namespace
}  // namespace murmex::phrases
