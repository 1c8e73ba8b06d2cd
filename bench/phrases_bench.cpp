// Phrase library hot paths: importing a 500-phrase pack from validation to
// commit, and recompiling the phrase set of a 5,000-phrase library beside the
// raw sqlite3 API reading the same rows in the same run, so the rebuild's
// cost over the bare read shows as a ratio.
#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "app_context/app_handle.h"
#include "common/clock.h"
#include "common/json_text.h"
#include "phrases/pack_format.h"
#include "phrases/phrase_import.h"
#include "phrases/phrase_manager.h"
#include "phrases/phrase_store.h"
#include "platform/sim/recording_event_sink.h"
#include "platform/sim/sim_platform.h"

namespace {

using namespace murmex;
using namespace murmex::phrases;
namespace fs = std::filesystem;

struct Scratch {
  fs::path path = fs::temp_directory_path() / ("murmex-phrases-bench-" + std::to_string(::getpid()));
  Scratch() {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~Scratch() { fs::remove_all(path); }
};

std::string pack_text(int round, int phrases) {
  std::string out = "{\"format\":\"murmex.phrase-pack\",\"schemaVersion\":1,\"id\":\"bench\",\"version\":\"1.0.0\","
                    "\"createdAt\":\"2024-01-01T00:00:00Z\",\"phrases\":[";
  for (int i = 0; i < phrases; ++i) {
    if (i) out += ',';
    const std::string key = "r" + std::to_string(round) + "k" + std::to_string(i);
    out += "{\"id\":\"" + key + "\",\"revision\":1,\"key\":\"" + key + "\",\"aliases\":[\"spoken " + key +
           " alias\"],\"expansion\":\"Line one of " + key + ".\\r\\nLine two with a [field] to fill.\","
           "\"provenance\":{\"license\":\"CC-BY-4.0\",\"contributor\":\"Bench\",\"reviewedAt\":\"2024-01-01T00:00:00Z\","
           "\"sourceUrl\":\"https://example.org/p\"}}";
  }
  return out + "]}";
}

AppHandle make_app(const fs::path& root) {
  auto desktop = std::make_shared<platform::sim::SimDesktop>();
  desktop->set_data_root(root);
  auto platform = platform::sim::make_platform(desktop);
  platform.events = std::make_shared<platform::sim::RecordingEventSink>();
  auto clock = std::make_shared<ManualClock>();
  return AppHandle(std::move(platform), clock, std::make_shared<StoreRegistry>(clock));
}

void fill_library(PhraseManager& manager, int phrases) {
  auto db = open_phrase_db(manager.db_path());
  auto tx = sqlite::Transaction::begin(*db);
  for (int i = 0; i < phrases; ++i) {
    const std::string key = "phrase" + std::to_string(i);
    (void)insert_phrase_row(*db, key, {"say " + key, "spoken-" + key + " please"},
                            "Expansion text for " + key + " with a [field] and a second line.\nSecond line.", i);
  }
  (void)tx->commit();
}

// Validation, parking and the apply (one transaction, then the phrase-set
// rebuild) of a 500-phrase pack into a library of 1,000 phrases.
void BM_ImportPack500(benchmark::State& state) {
  Scratch scratch;
  AppHandle app = make_app(scratch.path);
  auto manager = PhraseManager::create(scratch.path, FieldCommandLists{{"next field"}, {"previous field"}}, {});
  fill_library(**manager, 1000);
  PhraseImportState import_state;
  const std::string document = pack_text(0, 500);
  for (auto _ : state) {
    auto pack = validate_phrase_pack(document);
    if (!pack) {
      state.SkipWithError("the pack did not validate");
      break;
    }
    import_state.park_import(std::move(*pack), ImportOrigin::File);
    const auto token = import_state.with_parked([](const ParkedImport* p) { return p->token; });
    auto outcome = apply_phrase_import(app, import_state, **manager, token, {});
    if (!outcome || outcome->added != 500) state.SkipWithError("import failed");
    state.PauseTiming();
    auto db = open_phrase_db((*manager)->db_path());
    (void)db->exec("DELETE FROM phrases WHERE id > 1000; DELETE FROM phrase_provenance;");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ImportPack500)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_RebuildPhraseSet5000(benchmark::State& state) {
  Scratch scratch;
  auto manager = PhraseManager::create(scratch.path, FieldCommandLists{{"next field", "next blank"}, {"previous field"}}, {});
  fill_library(**manager, 5000);
  for (auto _ : state) {
    if (!(*manager)->rebuild_phrase_set()) state.SkipWithError("rebuild failed");
  }
  state.counters["aliases"] = static_cast<double>((*manager)->current()->aliases.size());
}
BENCHMARK(BM_RebuildPhraseSet5000)->Unit(benchmark::kMillisecond);

// The two halves of a rebuild: reading the library, and compiling it.
void BM_LoadLibrary5000(benchmark::State& state) {
  Scratch scratch;
  auto manager = PhraseManager::create(scratch.path, FieldCommandLists{}, {});
  fill_library(**manager, 5000);
  for (auto _ : state) {
    auto db = open_phrase_db((*manager)->db_path());
    benchmark::DoNotOptimize(load_phrase_sources(*db));
  }
}
BENCHMARK(BM_LoadLibrary5000)->Unit(benchmark::kMillisecond);

void BM_CompileSet5000(benchmark::State& state) {
  Scratch scratch;
  auto manager = PhraseManager::create(scratch.path, FieldCommandLists{}, {});
  fill_library(**manager, 5000);
  auto db = open_phrase_db((*manager)->db_path());
  auto library = load_phrase_sources(*db);
  for (auto _ : state) benchmark::DoNotOptimize(compile_phrase_set(library->sources, library->ids));
}
BENCHMARK(BM_CompileSet5000)->Unit(benchmark::kMillisecond);

// The full record list the pages show (with titles and stars), for comparison.
void BM_LoadRecords5000(benchmark::State& state) {
  Scratch scratch;
  auto manager = PhraseManager::create(scratch.path, FieldCommandLists{}, {});
  fill_library(**manager, 5000);
  for (auto _ : state) {
    auto db = open_phrase_db((*manager)->db_path());
    benchmark::DoNotOptimize(load_phrase_records(*db));
  }
}
BENCHMARK(BM_LoadRecords5000)->Unit(benchmark::kMillisecond);

// The peer of a rebuild: open the database, read the columns a rebuild needs
// from every row in library order and close, with the raw sqlite3 API.
void BM_RawSqliteRead5000(benchmark::State& state) {
  Scratch scratch;
  auto manager = PhraseManager::create(scratch.path, FieldCommandLists{}, {});
  fill_library(**manager, 5000);
  const std::string path = (*manager)->db_path().string();
  std::size_t bytes = 0;
  for (auto _ : state) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
      state.SkipWithError("open failed");
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT id, key, aliases, expansion FROM phrases ORDER BY sort_order, id", -1, &stmt,
                       nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      bytes += static_cast<std::size_t>(sqlite3_column_int64(stmt, 0) & 1);
      for (int column = 1; column <= 3; ++column) {
        benchmark::DoNotOptimize(sqlite3_column_text(stmt, column));
        bytes += static_cast<std::size_t>(sqlite3_column_bytes(stmt, column));
      }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
  }
  benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_RawSqliteRead5000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
