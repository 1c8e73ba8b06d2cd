// The history and usage commands through the in-process bridge: wire keys,
// replies, events, and the catalogue rows the pages' client is made from.
#include "commands/history_commands.h"

#include <fstream>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "bridge/bridge.h"
#include "bridge/in_process.h"
#include "commands/command_table.h"
#include "commands/history_types.h"
#include "commands/testing/pages.h"
#include "common/runtime.h"
#include "common/json_record.h"
#include "common/testing/log_capture.h"
#include "common/utf8_path.h"
#include "history/history_store.h"
#include "history/retry.h"
#include "history/testing/history_app.h"
#include "history/usage_counter.h"
#include "settings/settings_service.h"

namespace murmex::commands {
namespace {

using bridge::ReplyBody;
using history::kHistoryUpdateEvent;

using test_support::err;
using test_support::ok;

// Recordings as sample lists by path; a transcript per call.
class FakeTranscriber final : public history::RetryTranscriber {
 public:
  Result<std::vector<float>> read_wav_samples(const std::filesystem::path& path) override {
    std::lock_guard lock(mutex);
    if (!std::filesystem::exists(path)) return Error{"No such file or directory (os error 2)"};
    auto found = samples.find(path.filename().string());
    return found != samples.end() ? found->second : std::vector<float>{};
  }
  void initiate_model_load() override {
    std::lock_guard lock(mutex);
    ++loads;
  }
  Result<std::string> transcribe(const std::vector<float>&) override {
    if (before_transcribe) before_transcribe();
    std::lock_guard lock(mutex);
    if (throws) throw std::runtime_error("engine fell over");
    return transcript;
  }
  history::ProcessedOutput process_transcription_output(const std::string& text, bool post_process) override {
    if (!post_process) return {text, std::nullopt, std::nullopt};
    return {"Polished: " + text, "Polished: " + text, "Make it tidy"};
  }

  std::mutex mutex;
  std::map<std::string, std::vector<float>> samples;
  Result<std::string> transcript = std::string("new words");
  bool throws = false;
  int loads = 0;
  std::function<void()> before_transcribe;
};

class HistoryCommandsTest : public ::testing::Test {
 protected:
  HistoryCommandsTest() {
    std::filesystem::create_directories(env.data_dir());
    history = history::HistoryManager::create(*env.app).value();
    env.app->state().manage(history);
    env.app->state().manage<history::RetryTranscriber>(transcriber);
  }

  ReplyBody call(std::string name, std::string_view args = "{}") { return pages.call_and_wait(std::move(name), args); }

  std::int64_t save(std::string file_name, std::string text = "words", bool requested = false) {
    std::ofstream(history->recordings_dir() / file_name) << "RIFF";
    return history->save_transcription(std::move(file_name), std::move(text), requested, "old processed", "old prompt")
        .value()
        .id;
  }
  std::size_t events() const { return env.events->count(kHistoryUpdateEvent); }
  std::string last_event() const { return env.events->named(kHistoryUpdateEvent).back().payload_json; }

  history::testing::HistoryApp env{history::testing::kMarch1At0005, "murmex-history-commands"};
  std::shared_ptr<history::HistoryManager> history;
  std::shared_ptr<FakeTranscriber> transcriber = std::make_shared<FakeTranscriber>();
  Runtime runtime{RuntimeOptions{2, 8}};
  bridge::Bridge bridge{std::shared_ptr<const AppHandle>(env.app.get(), [](const AppHandle*) {}),
                        program_command_table(), {}, &runtime};
  bridge::InProcessTransport pages{bridge};
};

TEST_F(HistoryCommandsTest, PagesThroughTheHistoryNewestFirst) {
  ASSERT_TRUE(settings::update_settings(*env.app, [](settings::AppSettings& s) { s.history_limit = 10; }));
  const auto a = save("murmex-1.wav", "first");
  const auto b = save("murmex-2.wav", "second");
  const std::string entry_b = fmt::format(
      R"({{"id":{},"file_name":"murmex-2.wav","timestamp":1740787500,"saved":false,)"
      R"("title":"Recording March  1, 2025 - 12:05AM","transcription_text":"second",)"
      R"("post_processed_text":"old processed","post_process_prompt":"old prompt","post_process_requested":false}})",
      b);
  EXPECT_EQ(call("get_history_entries", R"({"limit": 1})"), ok(R"({"entries":[)" + entry_b + R"(],"has_more":true})"));
  // The "added" notice carries the entry exactly as a page shows it.
  EXPECT_EQ(last_event(), R"({"action":"added","entry":)" + entry_b + "}");
  auto older = call("get_history_entries", fmt::format(R"({{"cursor": {}, "limit": 1}})", b));
  ASSERT_TRUE(older.ok);
  EXPECT_NE(older.text.find(fmt::format(R"("id":{})", a)), std::string::npos);
  EXPECT_TRUE(older.text.ends_with(R"("has_more":false})"));
  const struct {
    const char* args;
    bool ok;
  } wire[] = {
      {R"({"cursor": null, "limit": null})", true}, {"{}", true},
      {R"({"limit": -1})", false},                  {R"({"limit": 1.5})", false},
      {R"({"cursor": "3"})", false},                {R"({"cursor": 9223372036854775808})", false},
  };
  for (const auto& w : wire) EXPECT_EQ(call("get_history_entries", w.args).ok, w.ok) << w.args;
}

TEST_F(HistoryCommandsTest, TogglesAndDeletesAnnounceTheirIdAndUnknownIdsAreErrors) {
  const auto id = save("murmex-5.wav");
  const std::size_t before = events();
  EXPECT_EQ(call("toggle_history_entry_saved", fmt::format(R"({{"id": {}}})", id)), ok("null"));
  EXPECT_TRUE(history->get_entry_by_id(id).value()->saved);
  EXPECT_EQ(last_event(), fmt::format(R"({{"action":"toggled","id":{}}})", id));
  EXPECT_EQ(call("toggle_history_entry_saved", fmt::format(R"({{"id": {}}})", id)), ok("null"));
  EXPECT_FALSE(history->get_entry_by_id(id).value()->saved);
  EXPECT_EQ(events(), before + 2);

  EXPECT_EQ(call("toggle_history_entry_saved", R"({"id": 999})"), err("History entry 999 not found"));
  EXPECT_EQ(call("delete_history_entry", R"({"id": 999})"), err("History entry 999 not found"));
  EXPECT_EQ(events(), before + 2);

  EXPECT_EQ(call("delete_history_entry", fmt::format(R"({{"id": {}}})", id)), ok("null"));
  EXPECT_EQ(last_event(), fmt::format(R"({{"action":"deleted","id":{}}})", id));
  EXPECT_FALSE(std::filesystem::exists(history->recordings_dir() / "murmex-5.wav"));
  EXPECT_EQ(*history->get_entry_by_id(id), std::nullopt);

  // A missing recording: the row goes, nothing is said about the file.
  const auto gone = save("murmex-6.wav");
  std::filesystem::remove(history->recordings_dir() / "murmex-6.wav");
  log::ScopedCapture logs;
  EXPECT_EQ(call("delete_history_entry", fmt::format(R"({{"id": {}}})", gone)), ok("null"));
  EXPECT_TRUE(logs->starting_with("Failed to delete audio file").empty());

  // A failed notice leaves the command's own answer alone.
  const auto quiet = save("murmex-7.wav");
  env.events->fail_with("window gone");
  EXPECT_EQ(call("toggle_history_entry_saved", fmt::format(R"({{"id": {}}})", quiet)), ok("null"));
  EXPECT_EQ(logs->count("Failed to emit history-updated event: window gone"), 1u);
}

TEST_F(HistoryCommandsTest, AudioPathsStayInsideTheRecordingsFolder) {
  // The path in the system's own form; the file need not exist.
  EXPECT_EQ(call("get_audio_file_path", R"({"fileName": "murmex-9.wav"})"),
            ok(json::to_text(utf8_path(history->recordings_dir() / "murmex-9.wav"))));
  for (const char* bad : {"", ".", "..", "../history.db", "/etc/passwd", "a\\\\b", "C:x.wav"})
    EXPECT_EQ(call("get_audio_file_path", fmt::format(R"({{"fileName": "{}"}})", bad)), err("Invalid file path"))
        << bad;
  EXPECT_FALSE(call("get_audio_file_path", R"({"file_name": "x.wav"})").ok);  // the wire key is camelCase
}

TEST_F(HistoryCommandsTest, RetentionSettingsAreStoredAndAppliedAtOnce) {
  for (int i = 0; i < 3; ++i) save(fmt::format("murmex-{}.wav", i));
  EXPECT_EQ(call("update_history_limit", R"({"limit": 1})"), ok("null"));
  EXPECT_EQ(settings::get_settings(*env.app).history_limit, 1u);
  EXPECT_EQ(history->get_history_entries(std::nullopt, std::nullopt)->entries.size(), 1u);
  EXPECT_FALSE(call("update_history_limit", R"({"limit": -1})").ok);

  EXPECT_EQ(call("update_recording_retention_period", R"({"period": "Days3"})"),
            err("Invalid retention period: Days3"));
  EXPECT_EQ(settings::get_settings(*env.app).recording_retention_period,
            settings::RecordingRetentionPeriod::PreserveLimit);
  EXPECT_EQ(call("update_recording_retention_period", R"({"period": "never"})"), ok("null"));
  EXPECT_EQ(settings::get_settings(*env.app).recording_retention_period, settings::RecordingRetentionPeriod::Never);
  EXPECT_EQ(call("update_history_limit", R"({"limit": 0})"), ok("null"));
  save("murmex-keep.wav");
  EXPECT_EQ(history->get_history_entries(std::nullopt, std::nullopt)->entries.size(), 2u);
  EXPECT_EQ(call("update_recording_retention_period", R"({"period": "preserve_limit"})"), ok("null"));
  EXPECT_EQ(history->get_history_entries(std::nullopt, std::nullopt)->entries.size(), 0u);
}

TEST_F(HistoryCommandsTest, RetryRewritesTheTextsAndAnnouncesTheWholeRow) {
  const auto id = save("murmex-20.wav", "old words");
  ASSERT_TRUE(history->toggle_history_entry_saved(id));
  transcriber->samples["murmex-20.wav"] = {0.1f, 0.2f};
  const std::string args = fmt::format(R"({{"id": {}}})", id);
  EXPECT_EQ(call("retry_history_entry_transcription", args), ok("null"));
  auto after = history->get_entry_by_id(id).value().value();
  EXPECT_EQ(after.transcription_text, "new words");
  EXPECT_EQ(after.post_processed_text, std::nullopt);  // earlier texts are overwritten with NULL
  EXPECT_EQ(after.post_process_prompt, std::nullopt);
  EXPECT_TRUE(after.saved);
  EXPECT_EQ(after.title, "Recording March  1, 2025 - 12:05AM");
  EXPECT_EQ(after.file_name, "murmex-20.wav");
  EXPECT_EQ(transcriber->loads, 1);
  EXPECT_EQ(last_event(), R"({"action":"updated","entry":)" + json::to_text(after) + "}");

  const auto polished = save("murmex-21.wav", "x", true);
  transcriber->samples["murmex-21.wav"] = {0.3f};
  EXPECT_EQ(call("retry_history_entry_transcription", fmt::format(R"({{"id": {}}})", polished)), ok("null"));
  EXPECT_EQ(history->get_entry_by_id(polished).value()->post_process_prompt, "Make it tidy");

  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string reply;
  };
  const Case cases[] = {
      {"unknown id", [] {}, "History entry 999 not found"},
      {"recording removed", [&] { std::filesystem::remove(history->recordings_dir() / "murmex-20.wav"); },
       "Failed to load audio: No such file or directory (os error 2)"},
      {"no samples", [&] { std::ofstream(history->recordings_dir() / "murmex-20.wav") << "RIFF"; transcriber->samples.erase("murmex-20.wav"); },
       "Recording has no audio samples"},
      {"silence", [&] { transcriber->samples["murmex-20.wav"] = {0.0f}; transcriber->transcript = std::string(); },
       "Recording contains no speech"},
      {"engine error", [&] { transcriber->transcript = Error{"Model is not loaded for transcription."}; },
       "Model is not loaded for transcription."},
      {"engine throws", [&] { transcriber->throws = true; }, "Transcription task panicked: engine fell over"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    const std::size_t before = events();
    EXPECT_EQ(call("retry_history_entry_transcription", c.reply.starts_with("History entry 999") ? R"({"id": 999})" : args),
              err(c.reply));
    EXPECT_EQ(events(), before);
    EXPECT_EQ(history->get_entry_by_id(id).value()->transcription_text, "new words");
  }

  // Deleted while its transcription runs: no row comes back.
  transcriber->throws = false;
  transcriber->transcript = std::string("late");
  transcriber->before_transcribe = [&] { ASSERT_TRUE(history->delete_history_entry(polished)); };
  EXPECT_EQ(call("retry_history_entry_transcription", fmt::format(R"({{"id": {}}})", polished)),
            err(fmt::format("History entry {} not found", polished)));
  EXPECT_EQ(*history->get_entry_by_id(polished), std::nullopt);
}

TEST_F(HistoryCommandsTest, CommandsNeedTheirManagedServices) {
  env.app->state().clear();
  EXPECT_EQ(call("get_history_entries"),
            err("state not managed for field `historyManager` on command `get_history_entries`. You must call "
                "`.manage()` before using this command"));
  EXPECT_EQ(call("get_usage_summary", R"({"days": 1})"),
            err("state not managed for field `usage` on command `get_usage_summary`. You must call `.manage()` "
                "before using this command"));
}

TEST_F(HistoryCommandsTest, UsageCommands) {
  auto usage = history::start_usage_counter(*env.app);
  env.app->state().manage(usage);
  history::record_usage(*usage, {history::testing::kMarch1At0005, 0}, 4, std::vector<std::int64_t>{2});
  EXPECT_EQ(call("get_usage_summary", R"({"days": 0})"),
            ok(R"({"enabled":true,"today":"2025-03-01","window_start":"2025-03-01","words_dictated":4,"dictations":1,)"
               R"("phrases_inserted":1,"days":[{"date":"2025-03-01","words_dictated":4,"dictations":1,)"
               R"("phrases_inserted":1}],"counting_since":"2025-03-01","first_recorded_day":"2025-03-01"})"));
  EXPECT_EQ(call("get_phrase_usage"), ok(R"([{"phrase_id":2,"inserted_count":1,"last_inserted_at":1740787500}])"));
  for (const char* bad : {R"({"days": -1})", R"({"days": 1.5})", R"({"days": 4294967296})", "{}"})
    EXPECT_FALSE(call("get_usage_summary", bad).ok) << bad;
  EXPECT_EQ(call("change_usage_counts_setting", R"({"enabled": false})"), ok("null"));
  EXPECT_FALSE(settings::get_settings(*env.app).usage_counts_enabled);
  const std::size_t changes = env.events->count(history::kUsageChangedEvent);
  EXPECT_EQ(call("reset_usage_stats"), ok("null"));
  EXPECT_EQ(env.events->count(history::kUsageChangedEvent), changes + 1);
  EXPECT_EQ(call("get_phrase_usage"), ok("[]"));
  auto summary = call("get_usage_summary", R"({"days": 1})");
  EXPECT_NE(summary.text.find(R"("enabled":false)"), std::string::npos);
  EXPECT_NE(summary.text.find(R"("first_recorded_day":null)"), std::string::npos);
}

// The rows as the catalogue holds them: name, kind, parameters, result, doc.
TEST(HistoryCommandCatalogue, RowsAreAsThePagesExpect) {
  bridge::TypeRegistry types;
  const auto signatures = program_command_table().collect_command_types(types);
  auto type_text = [&](const bridge::TypeDescription& t, auto& self) -> std::string {
    using Kind = bridge::TypeDescription::Kind;
    switch (t.kind) {
      case Kind::Primitive: return std::string(bridge::primitive_name(t.primitive));
      case Kind::Optional: return self(t.items[0], self) + "?";
      case Kind::List: return self(t.items[0], self) + "[]";
      case Kind::Reference: return t.reference.name;
      case Kind::Tuple: return t.items.empty() ? "()" : "tuple";
      case Kind::Map: return "map";
      case Kind::OneOf: return "one of";
    }
    return "";
  };
  std::vector<std::string> rows;
  std::set<std::string_view> ours;
  for (auto group : {history_rows(), usage_rows()})
    for (const auto& row : group) ours.insert(row.name);
  for (const auto& s : signatures) {
    if (!ours.count(s.name)) continue;
    std::string row = s.name + (s.is_async ? " async (" : " sync (");
    for (std::size_t i = 0; i < s.parameters.size(); ++i)
      row += (i ? ", " : "") + s.parameters[i].first + ": " + type_text(s.parameters[i].second, type_text);
    row += ") -> ";
    if (s.result.kind == bridge::ResultDescription::Kind::None) row += "()";
    else row += type_text(s.result.ok, type_text) + (s.result.kind == bridge::ResultDescription::Kind::Fallible ? " | string" : "");
    if (!s.doc.empty()) row += " : " + s.doc;
    rows.push_back(row);
  }
  const std::vector<std::string> golden = {
      "get_history_entries async (cursor: i64?, limit: u64?) -> PaginatedHistory | string",
      "toggle_history_entry_saved async (id: i64) -> () | string",
      "get_audio_file_path async (file_name: string) -> string | string",
      "delete_history_entry async (id: i64) -> () | string",
      "retry_history_entry_transcription async (id: i64) -> () | string",
      "update_history_limit async (limit: u64) -> () | string",
      "update_recording_retention_period async (period: string) -> () | string",
      "get_usage_summary sync (days: u32) -> UsageSummary | string : Totals for the last `days` local days (today "
      "included) and each day of that window.",
      "get_phrase_usage sync () -> PhraseUsage[] | string : How often each phrase (by library row id) was inserted, "
      "most used first.",
      "reset_usage_stats sync () -> () | string : Clears the counts: deletes every count kept on this computer; "
      "counting, if switched on, starts again today.",
      "change_usage_counts_setting sync (enabled: bool) -> () | string : Sets the usage-counting switch. Off: nothing more "
      "is recorded, and the existing counts stay until cleared.",
  };
  EXPECT_EQ(rows, golden);

  // The event's payload, as start-up registers it.
  bridge::TypeRegistry event_types;
  bridge::describe<history::HistoryUpdatePayload>(event_types);
  const auto* payload = event_types.find("HistoryUpdatePayload");
  ASSERT_NE(payload, nullptr);
  EXPECT_EQ(payload->tag, "action");
  std::vector<std::string> variants;
  for (const auto& v : payload->variants) variants.push_back(v.name + ":" + v.fields.at(0).name);
  EXPECT_EQ(variants, (std::vector<std::string>{"added:entry", "updated:entry", "deleted:id", "toggled:id"}));
  const auto* entry = types.find("HistoryEntry");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->fields.size(), 9u);
  EXPECT_EQ(type_text(entry->fields[6].type, type_text), "string?");
}

}  // namespace
}  // namespace murmex::commands
