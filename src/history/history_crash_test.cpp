// A process killed with SIGKILL while it writes history entries loses none
// that it had committed and leaves a database that opens and reads whole.
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "brand/brand.h"
#include "platform/testing/child_process.h"
#include "history/history_store.h"
#include "history/testing/history_app.h"
#include "settings/settings_service.h"
#include "common/utf8_path.h"

namespace murmex::history {
namespace {

// The child half: saves entries without end, printing each id once its row is committed.
TEST(HistoryCrashChild, SaveForever) {
  const char* dir = std::getenv("MURMEX_HISTORY_CRASH_DIR");
  if (!dir) GTEST_SKIP() << "runs only as the child of HistoryCrashTest";
  testing::HistoryApp env;
  env.desktop->set_data_root(dir);
  ASSERT_TRUE(settings::update_settings(*env.app, [](settings::AppSettings& s) {
    s.recording_retention_period = settings::RecordingRetentionPeriod::Never;
  }));
  auto manager = HistoryManager::create(*env.app);
  ASSERT_TRUE(manager) << manager.error();
  for (int i = 0;; ++i) {
    auto entry = (*manager)->save_transcription(fmt::format("murmex-{}.wav", i), std::string(200, 'w'), false,
                                                std::nullopt, std::nullopt);
    ASSERT_TRUE(entry) << entry.error();
    std::printf("saved %lld\n", static_cast<long long>(entry->id));
    std::fflush(stdout);
  }
}

TEST(HistoryCrashTest, KilledWriterLosesNoCommittedEntry) {
  test_support::ScratchDir dir;
  std::set<std::int64_t> committed;
  for (int round = 0; round < 3; ++round) {
    auto child =
        test_support::ChildTest::start(utf8_path(test_support::this_test_program()), "HistoryCrashChild.SaveForever",
                                       {"MURMEX_HISTORY_CRASH_DIR=" + dir.path().string()});
    ASSERT_TRUE(child) << child.error();
    std::string line;
    const std::size_t target = committed.size() + 40 + static_cast<std::size_t>(round) * 17;
    while (committed.size() < target && child->read_line(line)) {
      if (line.starts_with("saved ")) committed.insert(std::stoll(line.substr(6)));
    }
    child->kill_and_wait();
    ASSERT_EQ(committed.size(), target) << "round " << round << ": the child stopped early";

    auto db = sqlite::Connection::open(dir.path() / brand::brand().identifier / kHistoryDbFileName);
    ASSERT_TRUE(db) << db.error();
    auto check = db->prepare("PRAGMA integrity_check");
    ASSERT_TRUE(check && *check->step());
    EXPECT_EQ(check->column_text(0), "ok");
    std::set<std::int64_t> stored;
    auto rows = db->prepare("SELECT id FROM transcription_history");
    ASSERT_TRUE(rows);
    while (*rows->step()) stored.insert(rows->column_int64(0));
    for (auto id : committed) EXPECT_TRUE(stored.count(id)) << "round " << round << ": entry " << id << " lost";
  }
}

}  // namespace
}  // namespace murmex::history
