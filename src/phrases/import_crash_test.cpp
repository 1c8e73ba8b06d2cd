// A process killed in the middle of an import apply leaves the library as it
// was before the apply or as it is after it, never in between.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "platform/testing/child_process.h"
#include "phrases/phrase_import.h"
#include "phrases/phrase_store.h"
#include "phrases/testing/phrase_harness.h"
#include "common/utf8_path.h"

namespace murmex::phrases {
namespace {

constexpr std::size_t kPackSize = 500;

ValidatedPack round_pack(int round) {
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < kPackSize; ++i) keys.push_back("r" + std::to_string(round) + "k" + std::to_string(i));
  return testing::pack_of("round-" + std::to_string(round), keys);
}

// The child half: applies one pack, then stops inside the transaction of the
// next, half-way through its writes, and waits there to be killed.
TEST(ImportCrashChild, ApplyThenHang) {
  const char* dir = std::getenv("MURMEX_IMPORT_CRASH_DIR");
  const char* round_text = std::getenv("MURMEX_IMPORT_CRASH_ROUND");
  if (!dir || !round_text) GTEST_SKIP() << "runs only as the child of ImportCrashTest";
  const int round = std::atoi(round_text);
  auto manager = PhraseManager::create(dir, FieldCommandLists{}, {});
  ASSERT_TRUE(manager) << manager.error();
  testing::PhraseHarness app_only(std::vector<StarterPhrase>{});
  PhraseImportState state;
  state.park_import(round_pack(round), ImportOrigin::File);
  ASSERT_TRUE(apply_phrase_import(app_only.app(), state, **manager, 1, {}));
  std::printf("applied\n");
  std::fflush(stdout);
  state.park_import(round_pack(round + 1000), ImportOrigin::File);
  (void)apply_phrase_import(app_only.app(), state, **manager, 2, {}, [](std::size_t written) {
    if (written == kPackSize / 2) {
      std::printf("mid\n");
      std::fflush(stdout);
      // Parked until the test kills this process.
      std::promise<void>().get_future().wait();
    }
  });
}

TEST(ImportCrashTest, KilledApplyLeavesTheLibraryBeforeOrAfter) {
  test_support::ScratchDir dir;
  constexpr int kRounds = 4;
  for (int round = 0; round < kRounds; ++round) {
    auto child = test_support::ChildTest::start(
        utf8_path(test_support::this_test_program()), "ImportCrashChild.ApplyThenHang",
        {"MURMEX_IMPORT_CRASH_DIR=" + dir.path().string(), "MURMEX_IMPORT_CRASH_ROUND=" + std::to_string(round)});
    ASSERT_TRUE(child) << child.error();
    std::string line;
    bool applied = false, mid = false;
    while (!mid && child->read_line(line)) {
      if (line == "applied\n") applied = true;
      if (line == "mid\n") mid = true;
    }
    child->kill_and_wait();
    ASSERT_TRUE(applied && mid) << "round " << round << ": the child did not reach the middle of its apply";

    // Every completed apply is whole; nothing of the killed one remains.
    auto db = open_phrase_db(dir.path() / kPhraseDbFileName);
    ASSERT_TRUE(db);
    const auto expected = static_cast<std::int64_t>(kPackSize) * (round + 1);
    EXPECT_EQ(*db->query_int64("SELECT COUNT(*) FROM phrases"), expected) << "round " << round;
    EXPECT_EQ(*db->query_int64("SELECT COUNT(*) FROM phrase_provenance"), expected);
    EXPECT_EQ(*db->query_int64("SELECT COUNT(*) FROM phrases WHERE key LIKE 'r10%'"), 0);
    EXPECT_EQ(*db->query_int64("SELECT COUNT(*) FROM phrase_provenance p LEFT JOIN phrases f ON f.id = p.phrase_id "
                               "WHERE f.id IS NULL"),
              0);
  }
}

}  // namespace
}  // namespace murmex::phrases
