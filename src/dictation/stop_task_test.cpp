#include "dictation/stop_task.h"

#include <filesystem>
#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "audio/recording_manager.h"
#include "audio/testing/sim_audio_app.h"
#include "audio/wav_reader.h"
#include "audio/wav_writer.h"
#include "common/channel.h"
#include "common/runtime.h"
#include "common/sqlite.h"
#include "common/testing/log_capture.h"
#include "delivery/delivery_state.h"
#include "dictation/testing/dictation_app.h"
#include "dictation/testing/stop_task_run.h"
#include "dictation/transcribe_action.h"
#include "history/history_store.h"
#include "history/usage_counter.h"
#include "phrases/testing/phrase_harness.h"
#include "settings/portable.h"
#include "settings/settings_service.h"
#include "text/phrase_notice.h"

namespace murmex::dictation {
namespace {

using namespace std::chrono_literals;
using settings::LiveTypingMode;
using test_support::DictationApp;
using ::testing::ElementsAre;

std::vector<float> speech(std::size_t n) { return std::vector<float>(n, 0.25f); }

std::vector<std::string> event_lines(const platform::sim::RecordingEventSink& events) {
  std::vector<std::string> out;
  for (const auto& e : events.events())
    if (e.name != history::kHistoryUpdateEvent) out.push_back(e.name + " " + e.payload_json);
  return out;
}

// The stop task over the dictation doubles, with a real history on a scratch
// folder, a usage counter whose records the test reads, and a paste that
// only keeps the requests it is given.
struct StopBench {
  StopBench() {
    std::filesystem::create_directories(settings::app_data_dir(*t.app).value());
    history = history::HistoryManager::create(*t.app).value();
    auto [sender, receiver] = channel<history::UsageMessage>();
    usage_records = std::move(receiver);
    usage = std::make_shared<history::UsageCounter>(std::move(sender), true,
                                                    history::UsageClock(t.clock, t.app->platform().local_time));
    t.settings([](settings::AppSettings& s) { s.live_typing = LiveTypingMode::Off; });
    services.dictation = t.services;
    services.history = history;
    services.usage = usage;
    services.runtime = pool.get();
    // As the program's own: the shell's overlay and tray, the usage counter and the starter pack.
    services.delivery = std::make_shared<const delivery::DeliveryPorts>(
        delivery::DeliveryPorts{t.delivery_state,
                                {[shell = t.shell] { shell->hide_recording_overlay(); },
                                 [shell = t.shell] { return shell->overlay_generation(); },
                                 [shell = t.shell] { shell->update_tray_icon(TrayIconState::Idle); }},
                                counter_usage_recorder(usage),
                                [app = *t.app] { return phrases::testing::starter_phrase_set(app); }});
    services.paste = [this](const AppHandle&, const delivery::PasteRequest& request) {
      std::lock_guard lock(mutex);
      pasted.push_back(request);
      return finished_task();
    };
    services.processing_finished = [this](const AppHandle&) { finished.fetch_add(1); };
  }

  StopTaskInputs inputs(bool post_process = false, bool live_stream_shown = false) const {
    return StopTaskInputs{*t.app, "transcribe", 0, post_process, live_stream_shown};
  }
  std::vector<history::HistoryEntry> rows() const {
    return history->get_history_entries(std::nullopt, std::nullopt).value().entries;
  }
  std::vector<std::string> recordings() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(history->recordings_dir()))
      names.push_back(entry.path().filename().string());
    return names;
  }
  std::vector<history::UsageRecord> counted() {
    std::vector<history::UsageRecord> out;
    while (auto message = usage_records.try_recv().first)
      if (auto* record = std::get_if<history::UsageRecord>(&*message)) out.push_back(*record);
    return out;
  }
  // Every paste request posted to the main thread, run there.
  std::vector<delivery::PasteRequest> run_posted_pastes() {
    t.shell->run_main_thread_jobs();
    std::lock_guard lock(mutex);
    return pasted;
  }

  DictationApp t{"murmex-stop-task"};
  std::unique_ptr<Runtime> pool = std::make_unique<Runtime>(RuntimeOptions{1, 4});
  std::shared_ptr<history::HistoryManager> history;
  std::shared_ptr<history::UsageCounter> usage;
  Receiver<history::UsageMessage> usage_records;
  StopTaskServices services;
  std::mutex mutex;
  std::vector<delivery::PasteRequest> pasted;
  std::atomic<int> finished{0};
};

class StopTaskTest : public ::testing::Test, public StopBench {};

// Which of the task's reads of the stop generation sees a cancellation: 1
// after the stop, 2 before output handling, 3 after a transcription error or
// before the paste.
enum Cancel { kNoCancel = 0, kAfterStop = 1, kBeforeOutput = 2, kLate = 3 };

struct Road {
  const char* name;
  LiveTypingMode live_typing;
  std::optional<std::size_t> samples;  // none: the recorder returns nothing
  std::optional<std::string> transcription_error;
  Cancel cancel;
  bool post_process;
  // What is left behind.
  bool wav;
  std::optional<std::string> row_text;  // the history row's text, none: no row
  bool row_post_process;
  std::optional<std::string> pasted;
  std::optional<std::uint32_t> usage_words;
  std::vector<std::string> calls;
  std::string log;
};

TEST_F(StopTaskTest, EachRoadLeavesBehindItsFileRowDeliveryAndUsage) {
  const std::string said = "Take two tablets twice daily.";
  const std::vector<Road> roads = {
      {"no samples", LiveTypingMode::Off, std::nullopt, std::nullopt, kNoCancel, false, false, std::nullopt, false,
       std::nullopt, std::nullopt,
       {"stop_recording:transcribe:0", "stream:cancel", "overlay:hide", "tray:idle"},
       "No samples retrieved from recording stop"},
      {"cancelled after the stop", LiveTypingMode::Off, 20'000, std::nullopt, kAfterStop, false, false, std::nullopt,
       false, std::nullopt, std::nullopt,
       {"stop_recording:transcribe:0", "stream:cancel", "overlay:hide", "tray:idle"},
       "Transcription operation cancelled after recording stop"},
      {"zero samples", LiveTypingMode::Off, 0, std::nullopt, kNoCancel, false, false, std::nullopt, false,
       std::nullopt, std::nullopt,
       {"stop_recording:transcribe:0", "stream:cancel", "overlay:hide", "tray:idle"},
       "Recording produced no audio samples; skipping persistence"},
      {"cancelled before output handling", LiveTypingMode::Off, 20'000, std::nullopt, kBeforeOutput, false, true,
       std::nullopt, false, std::nullopt, std::nullopt,
       {"stop_recording:transcribe:0", "stream:finalize", "transcribe:20000", "overlay:hide", "tray:idle"},
       "Transcription operation cancelled before output handling"},
      {"cancelled after a transcription error", LiveTypingMode::Off, 20'000, "engine broke", kLate, false, true,
       std::nullopt, false, std::nullopt, std::nullopt,
       {"stop_recording:transcribe:0", "stream:finalize", "transcribe:20000", "overlay:hide", "tray:idle"},
       "Transcription operation cancelled after transcription error"},
      {"transcription error", LiveTypingMode::Off, 20'000, "engine broke", kNoCancel, true, true, "", true,
       std::nullopt, std::nullopt,
       {"stop_recording:transcribe:0", "stream:finalize", "transcribe:20000", "overlay:hide", "tray:idle"},
       "Transcription failed: engine broke"},
      {"live typing off, cancelled before the paste", LiveTypingMode::Off, 20'000, std::nullopt, kLate, false, true,
       std::nullopt, false, std::nullopt, std::nullopt,
       {"stop_recording:transcribe:0", "stream:finalize", "transcribe:20000", "overlay:hide", "tray:idle"},
       "Transcription operation cancelled before paste"},
      {"live typing off", LiveTypingMode::Off, 20'000, std::nullopt, kNoCancel, false, true, said, false, said,
       std::nullopt, {"stop_recording:transcribe:0", "stream:finalize", "transcribe:20000", "main_thread:post"},
       "Transcription completed in "},
      {"live typing off with post-processing", LiveTypingMode::Off, 20'000, std::nullopt, kNoCancel, true, true, said,
       true, said, std::nullopt,
       {"stop_recording:transcribe:0", "stream:finalize", "transcribe:20000", "overlay:processing",
        "main_thread:post"},
       "Transcription completed in "},
      {"live typing on, post-processing asked", LiveTypingMode::Compatible, 20'000, std::nullopt, kNoCancel, true,
       true, said, false, std::nullopt, 5,
       {"stop_recording:transcribe:0", "stream:finalize", "transcribe:20000", "live_typing:finish:" + said,
        "overlay:hide", "tray:idle"},
       "Transcription completed in "},
  };
  for (const auto& road : roads) {
    SCOPED_TRACE(road.name);
    StopBench b;
    auto& t = b.t;
    log::ScopedCapture logs;
    t.settings([&](settings::AppSettings& s) { s.live_typing = road.live_typing; });
    t.recording->on_stop = [n = road.samples]() -> std::optional<std::vector<float>> {
      if (!n) return std::nullopt;
      return speech(*n);
    };
    t.recording->before_generation_read = [&, cancel = road.cancel](int read) {
      if (read == cancel) t.recording->generation.fetch_add(1);
    };
    t.transcription->on_transcribe = [&](const std::vector<float>&) -> Result<std::string> {
      if (road.transcription_error) return Error{*road.transcription_error};
      return said;
    };
    t.transcription->on_finish_live_typing = [] { return transcription::LiveTypingFinish{{42}, {}}; };

    test_support::run_stop_task(b.services, b.inputs(road.post_process));

    // A dictation whose paste waits for the main thread is still processing.
    EXPECT_EQ(b.finished.load(), road.pasted ? 0 : 1);
    EXPECT_EQ(t.journal->lines(), road.calls);
    EXPECT_EQ(logs->starting_with(road.log).size(), 1u) << road.log;
    for (const auto& record : logs->records()) EXPECT_EQ(record.message.find(said), std::string::npos);
    EXPECT_EQ(b.recordings().size(), road.wav ? 1u : 0u);
    const auto stored = b.rows();
    if (road.row_text) {
      ASSERT_EQ(stored.size(), 1u);
      EXPECT_EQ(stored[0].transcription_text, *road.row_text);
      EXPECT_EQ(stored[0].post_process_requested, road.row_post_process);
      EXPECT_EQ(stored[0].file_name, b.recordings().at(0));
    } else {
      EXPECT_TRUE(stored.empty());
    }
    const auto requests = b.run_posted_pastes();
    EXPECT_EQ(b.finished.load(), 1);
    if (road.pasted) {
      ASSERT_EQ(requests.size(), 1u);
      EXPECT_EQ(requests[0].plan.text, *road.pasted);
      EXPECT_EQ(requests[0].word_count, 5u);
    } else {
      EXPECT_TRUE(requests.empty());
    }
    const auto usage_now = b.counted();
    if (road.usage_words) {
      ASSERT_EQ(usage_now.size(), 1u);
      EXPECT_EQ(usage_now[0].words, *road.usage_words);
      EXPECT_EQ(usage_now[0].phrase_ids, std::vector<std::int64_t>{42});
    } else {
      EXPECT_TRUE(usage_now.empty());
    }
    if (road.transcription_error && road.cancel == kNoCancel) {
      EXPECT_THAT(event_lines(*t.events), ElementsAre("transcription-error \"engine broke\""));
    } else {
      EXPECT_TRUE(event_lines(*t.events).empty());
    }
  }
}

TEST_F(StopTaskTest, TheLiveStreamsTextIsTheTranscriptUnlessItIsBlankOrFailed) {
  struct Case {
    const char* name;
    Result<std::optional<std::string>> live;
    std::vector<std::string> calls;
    std::optional<std::string> pasted;
    std::optional<std::string> error;
  };
  const std::vector<Case> cases = {
      {"live text, cleaned", std::optional<std::string>(" Live  um words. "),
       {"stop_recording:transcribe:0", "stream:finalize", "main_thread:post"}, "Live words.", std::nullopt},
      {"only fillers: batch", std::optional<std::string>("um uh"),
       {"stop_recording:transcribe:0", "stream:finalize", "transcribe:20000", "main_thread:post"}, "Batch words.",
       std::nullopt},
      {"only white space: batch", std::optional<std::string>(" \u3000\n"),
       {"stop_recording:transcribe:0", "stream:finalize", "transcribe:20000", "main_thread:post"}, "Batch words.",
       std::nullopt},
      {"no live text: batch", std::optional<std::string>(),
       {"stop_recording:transcribe:0", "stream:finalize", "transcribe:20000", "main_thread:post"}, "Batch words.",
       std::nullopt},
      {"finalizing failed: no batch", Error{"Timed out waiting 30s for live transcription to finalize"},
       {"stop_recording:transcribe:0", "stream:finalize", "overlay:hide", "tray:idle"}, std::nullopt,
       "transcription-error \"Timed out waiting 30s for live transcription to finalize\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    t.journal->clear();
    t.events->clear();
    pasted.clear();
    t.recording->on_stop = [] { return std::optional<std::vector<float>>(speech(20'000)); };
    t.transcription->on_finalize = [&] { return c.live; };
    t.transcription->on_transcribe = [](const std::vector<float>&) { return Result<std::string>("Batch words."); };
    test_support::run_stop_task(services, inputs());
    EXPECT_EQ(t.journal->lines(), c.calls);
    const auto requests = run_posted_pastes();
    ASSERT_EQ(requests.size(), c.pasted ? 1u : 0u);
    if (c.pasted) {
      EXPECT_EQ(requests[0].plan.text, *c.pasted);
    }
    if (c.error) {
      EXPECT_THAT(event_lines(*t.events), ElementsAre(*c.error));
    }
  }
}

TEST_F(StopTaskTest, AnUnverifiedRecordingKeepsItsFileAndTheTextButStoresNoRow) {
  struct Case {
    const char* name;
    std::function<Status(const std::filesystem::path&, std::span<const float>)> save;
    std::string log;
  };
  const std::vector<Case> cases = {
      {"a header one sample short",
       [](const std::filesystem::path& path, std::span<const float> samples) {
         return audio::save_wav_file(path, samples.first(samples.size() - 1));
       },
       "WAV verification failed: WAV sample count mismatch: expected 48000, got 47999"},
      {"a failed write", [](const std::filesystem::path&, std::span<const float>) -> Status { return Error{"disk full"}; },
       "Failed to save WAV file: disk full"},
      {"a writer that throws",
       [](const std::filesystem::path&, std::span<const float>) -> Status { throw std::runtime_error("writer broke"); },
       "WAV save task panicked: writer broke"},
      {"nothing written", [](const std::filesystem::path&, std::span<const float>) -> Status { return {}; },
       "WAV verification failed: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log::ScopedCapture logs;
    pasted.clear();
    services.save_wav = c.save;
    t.recording->on_stop = [] { return std::optional<std::vector<float>>(speech(48'000)); };
    t.transcription->on_transcribe = [](const std::vector<float>&) { return Result<std::string>("Still delivered."); };
    test_support::run_stop_task(services, inputs());
    EXPECT_EQ(logs->starting_with(c.log).size(), 1u) << c.log;
    EXPECT_TRUE(rows().empty());
    const auto requests = run_posted_pastes();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].plan.text, "Still delivered.");
  }
}

TEST_F(StopTaskTest, ThePasteRequestIsPlannedWithTheSwitchesAndSeesALaterCancellation) {
  struct Case {
    settings::DictationPunctuation punctuation;
    bool layout_commands_setting;
    std::string planned;
  };
  const Case cases[] = {
      {settings::DictationPunctuation::Spoken, false, "One, two\nThree"},
      {settings::DictationPunctuation::Auto, true, "one comma two\nthree"},
      {settings::DictationPunctuation::Auto, false, "one comma two new line three"},
  };
  for (const auto& c : cases) {
    t.settings([&](settings::AppSettings& s) {
      s.punctuation_mode = c.punctuation;
      s.voice_layout_commands = c.layout_commands_setting;
    });
    pasted.clear();
    t.recording->generation = 9;
    t.recording->on_stop = [] { return std::optional<std::vector<float>>(speech(20'000)); };
    t.transcription->on_transcribe = [](const std::vector<float>&) {
      return Result<std::string>("one comma two new line three");
    };
    auto in = inputs(true);
    in.stop_generation = 9;
    test_support::run_stop_task(services, in);
    const auto requests = run_posted_pastes();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ(request.plan.text, c.planned);
    EXPECT_EQ(request.word_count, 6u);
    EXPECT_EQ(request.generation_at_stop, 9u);
    // The request reads the recording's own counter when it runs.
    EXPECT_EQ(request.stop_generation(), 9u);
    t.recording->generation = 10;
    EXPECT_EQ(request.stop_generation(), 10u);
  }
}

// The settings are read once, at the stop: a change while the dictation is
// transcribed (here: live typing switched on, spoken punctuation) is for the
// next dictation, and this one is delivered as it began, the snapshot going
// with the paste request.
TEST_F(StopTaskTest, ASettingsChangeDuringTheTranscriptionWaitsForTheNextDictation) {
  t.settings([](settings::AppSettings& s) {
    s.punctuation_mode = settings::DictationPunctuation::Auto;
    s.voice_layout_commands = false;
  });
  bool live_finished = false;
  t.transcription->on_finish_live_typing = [&] {
    live_finished = true;
    return transcription::LiveTypingFinish{};
  };
  t.settings([](settings::AppSettings& s) { s.selected_language = "fr"; });
  // Changed while the recorder stops: the transcription still gets the snapshot.
  t.recording->on_stop = [&] {
    t.settings([](settings::AppSettings& s) { s.selected_language = "de"; });
    return std::optional<std::vector<float>>(speech(20'000));
  };
  t.transcription->on_transcribe = [&](const std::vector<float>&) {
    t.settings([](settings::AppSettings& s) {
      s.live_typing = LiveTypingMode::Smooth;
      s.punctuation_mode = settings::DictationPunctuation::Spoken;
    });
    return Result<std::string>("one comma two");
  };
  test_support::run_stop_task(services, inputs());
  ASSERT_TRUE(t.recording->stop_settings && t.transcription->transcribe_settings);
  EXPECT_EQ(t.recording->stop_settings->selected_language, "fr");
  EXPECT_EQ(t.transcription->transcribe_settings->selected_language, "fr");
  EXPECT_EQ(t.transcription->transcribe_settings->live_typing, LiveTypingMode::Off);
  EXPECT_FALSE(live_finished);
  const auto requests = run_posted_pastes();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].plan.text, "one comma two");
  ASSERT_NE(requests[0].settings, nullptr);
  EXPECT_EQ(requests[0].settings->live_typing, LiveTypingMode::Off);
  EXPECT_EQ(requests[0].settings->punctuation_mode, settings::DictationPunctuation::Auto);
}

TEST_F(StopTaskTest, TheRealPasteOfACancelledDictationDeliversNothing) {
  services.paste = {};  // the program's own paste
  t.recording->on_stop = [] { return std::optional<std::vector<float>>(speech(20'000)); };
  t.transcription->on_transcribe = [](const std::vector<float>&) { return Result<std::string>("Hello there."); };
  log::ScopedCapture logs;
  test_support::run_stop_task(services, inputs());
  t.recording->generation.fetch_add(1);  // cancelled after the post, before the main thread ran it
  EXPECT_EQ(t.shell->run_main_thread_jobs(), 1u);
  EXPECT_EQ(logs->count("Transcription operation cancelled before paste"), 1u);
}

TEST_F(StopTaskTest, ADeliveryThatGoesOnAfterThePasteJobEndsTheDictationWhenItIsDone) {
  // As the external script's delivery does: the job returns while the
  // delivery still runs elsewhere and keeps the request's hold until done.
  auto [done, delivering] = oneshot<Result<void>>();
  std::shared_ptr<void> kept;
  services.paste = [&, delivering = std::make_shared<ReplyReceiver<Result<void>>>(std::move(delivering))](
                       const AppHandle&, const delivery::PasteRequest& request) {
    kept = request.held_while_delivering;
    return Task<void>(std::move(*delivering));
  };
  t.recording->on_stop = [] { return std::optional<std::vector<float>>(speech(20'000)); };
  t.transcription->on_transcribe = [](const std::vector<float>&) { return Result<std::string>("words"); };
  test_support::run_stop_task(services, inputs());
  EXPECT_EQ(t.shell->run_main_thread_jobs(), 1u);
  EXPECT_EQ(finished.load(), 0);
  done.send(Result<void>());
  kept.reset();
  EXPECT_EQ(finished.load(), 1);
}

TEST_F(StopTaskTest, AnEmptyFinalTextIsStoredButNothingIsPosted) {
  t.recording->on_stop = [] { return std::optional<std::vector<float>>(speech(20'000)); };
  t.transcription->on_transcribe = [](const std::vector<float>&) { return Result<std::string>(""); };
  test_support::run_stop_task(services, inputs());
  EXPECT_EQ(t.journal->lines(), (std::vector<std::string>{"stop_recording:transcribe:0", "stream:finalize",
                                                          "transcribe:20000", "overlay:hide", "tray:idle"}));
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(rows()[0].transcription_text, "");
  EXPECT_EQ(finished.load(), 1);
}

TEST_F(StopTaskTest, ThePasteJobReportsTheEndOnceAfterThePasteHoweverItGoes) {
  enum class Job { Runs, Throws, Dropped };
  struct Case {
    const char* name;
    Job job;
    std::vector<std::string> after_post;
  };
  const Case cases[] = {
      {"the paste runs", Job::Runs, {"paste", "processing_finished"}},
      {"the paste throws", Job::Throws, {"paste", "overlay:hide", "tray:idle", "processing_finished"}},
      {"the job is dropped unrun", Job::Dropped, {"processing_finished"}},
  };
  t.recording->on_stop = [] { return std::optional<std::vector<float>>(speech(20'000)); };
  t.transcription->on_transcribe = [](const std::vector<float>&) { return Result<std::string>("words"); };
  services.processing_finished = [this](const AppHandle&) {
    finished.fetch_add(1);
    t.journal->add("processing_finished");
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log::ScopedCapture logs;
    finished = 0;
    services.paste = [&](const AppHandle&, const delivery::PasteRequest&) {
      t.journal->add("paste");
      if (c.job == Job::Throws) throw std::runtime_error("keys stuck");
      return finished_task();
    };
    test_support::run_stop_task(services, inputs());
    t.journal->clear();
    EXPECT_EQ(finished.load(), 0);
    if (c.job == Job::Dropped) {
      t.shell->drop_main_thread_jobs();
    } else {
      EXPECT_EQ(t.shell->run_main_thread_jobs(), 1u);
    }
    EXPECT_EQ(finished.load(), 1);
    EXPECT_EQ(t.journal->lines(), c.after_post);
    EXPECT_EQ(logs->count("Paste on the main thread failed: keys stuck"), c.job == Job::Throws ? 1u : 0u);
  }
}

// Another writer holds history.db's write lock, so the row's commit waits:
// the paste request still goes out and its paste runs, the dictation ends
// only once the row is in, and the runtime's shutdown (the program's exit)
// waits for that commit.
TEST_F(StopTaskTest, ThePasteGoesOutBeforeTheRowIsCommittedAndTheEndAndTheExitWaitForTheRow) {
  t.recording->on_stop = [] { return std::optional<std::vector<float>>(speech(20'000)); };
  t.transcription->on_transcribe = [](const std::vector<float>&) { return Result<std::string>("words"); };
  auto other = sqlite::Connection::open(history->db_path(), sqlite::OpenOptions{.create = false, .read_only = false});
  ASSERT_TRUE(other.ok()) << other.error();
  ASSERT_TRUE(other->exec("BEGIN IMMEDIATE"));
  make_stop_task_launcher(services)->spawn(inputs());
  ASSERT_TRUE(t.journal->wait_for("main_thread:post"));
  const auto pasted_now = run_posted_pastes();
  ASSERT_EQ(pasted_now.size(), 1u);
  EXPECT_EQ(finished.load(), 0);
  EXPECT_TRUE(rows().empty());
  ASSERT_TRUE(other->exec("COMMIT"));
  pool->shutdown();
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(rows()[0].transcription_text, "words");
  EXPECT_EQ(finished.load(), 1);
}

// A commit that fails after the paste request went out is still logged, the
// text still delivered, and the end reported once.
TEST_F(StopTaskTest, ACommitThatFailsAfterThePasteRequestIsStillReported) {
  log::ScopedCapture logs;
  t.recording->on_stop = [] { return std::optional<std::vector<float>>(speech(20'000)); };
  t.transcription->on_transcribe = [](const std::vector<float>&) { return Result<std::string>("words"); };
  auto other = sqlite::Connection::open(history->db_path(), sqlite::OpenOptions{.create = false, .read_only = false});
  ASSERT_TRUE(other.ok()) << other.error();
  ASSERT_TRUE(
      other->exec("CREATE TRIGGER refuse BEFORE INSERT ON transcription_history "
                  "BEGIN SELECT RAISE(ABORT, 'disk is full'); END"));
  test_support::run_stop_task(services, inputs());
  EXPECT_EQ(logs->count("Failed to save history entry: disk is full"), 1u);
  EXPECT_EQ(finished.load(), 0);
  ASSERT_EQ(run_posted_pastes().size(), 1u);
  EXPECT_EQ(finished.load(), 1);
  EXPECT_TRUE(rows().empty());
}

TEST_F(StopTaskTest, AFailedPostResetsTheOverlayAndTray) {
  log::ScopedCapture logs;
  t.shell->fail_posts("event loop gone");
  t.recording->on_stop = [] { return std::optional<std::vector<float>>(speech(20'000)); };
  t.transcription->on_transcribe = [](const std::vector<float>&) { return Result<std::string>("words"); };
  test_support::run_stop_task(services, inputs());
  EXPECT_EQ(logs->count("Failed to run paste on main thread: event loop gone"), 1u);
  EXPECT_EQ(finished.load(), 1);
  EXPECT_EQ(t.journal->lines(), (std::vector<std::string>{"stop_recording:transcribe:0", "stream:finalize",
                                                          "transcribe:20000", "main_thread:post", "overlay:hide",
                                                          "tray:idle"}));
  EXPECT_EQ(rows().size(), 1u);
}

TEST_F(StopTaskTest, PolishingUnderTheLiveOverlayIsAnnouncedToThePages) {
  t.recording->on_stop = [] { return std::optional<std::vector<float>>(speech(20'000)); };
  t.transcription->on_transcribe = [](const std::vector<float>&) { return Result<std::string>("words"); };
  test_support::run_stop_task(services, inputs(/*post_process=*/true, /*live_stream_shown=*/true));
  EXPECT_THAT(event_lines(*t.events), ElementsAre(R"(stream-phase-event {"phase":"working","kind":"polishing"})"));
  EXPECT_TRUE(t.journal->with_prefix("overlay:").empty());
}

TEST_F(StopTaskTest, ARecentPhraseWithFieldsKeepsTheOverlayUntilItWasShownLongEnough) {
  for (bool shown_again : {false, true}) {
    SCOPED_TRACE(shown_again);
    t.journal->clear();
    t.settings([](settings::AppSettings& s) { s.live_typing = LiveTypingMode::Smooth; });
    t.recording->on_stop = [] { return std::optional<std::vector<float>>(speech(20'000)); };
    t.transcription->on_transcribe = [](const std::vector<float>&) { return Result<std::string>("dot exam"); };
    t.delivery_state->phrase_notice.last_field_notice_ms = text::wall_clock_ms(*t.app) - 1000;
    test_support::run_stop_task(services, inputs());
    EXPECT_TRUE(t.journal->with_prefix("overlay:hide").empty());
    EXPECT_TRUE(t.journal->contains("tray:idle"));
    if (shown_again) t.shell->show_recording_overlay("recording");
    t.clock->advance(2999ms);
    EXPECT_TRUE(t.journal->with_prefix("overlay:hide").empty());
    t.clock->advance(1ms);
    EXPECT_EQ(t.journal->with_prefix("overlay:hide").size(), shown_again ? 0u : 1u);
    // The notice time was taken: the next dictation hides at once.
    EXPECT_EQ(t.delivery_state->phrase_notice.last_field_notice_ms.load(), 0u);
  }
}

TEST_F(StopTaskTest, ARecordingOrStreamingOverlayForgetsTheLastPhraseNotice) {
  models::ModelInfo streaming;
  streaming.id = "streaming-model";
  streaming.supports_streaming = true;
  t.add_model(streaming);
  struct Case {
    settings::OverlayStyle style;
    const char* model;
    const char* shown;
  };
  const Case cases[] = {
      {settings::OverlayStyle::Minimal, "batch-model", "overlay:recording"},
      {settings::OverlayStyle::Live, "streaming-model", "overlay:streaming"},
  };
  TranscribeAction action(t.services, false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    t.settings([&](settings::AppSettings& s) {
      s.overlay_style = c.style;
      s.selected_model = c.model;
      s.live_typing = LiveTypingMode::Smooth;
    });
    t.journal->clear();
    // A phrase with fields announced near the end of the previous dictation.
    t.delivery_state->phrase_notice.last_field_notice_ms = text::wall_clock_ms(*t.app) - 1000;
    action.start(*t.app, "transcribe", "");
    ASSERT_TRUE(t.journal->contains(c.shown));
    // This dictation's own end hides the overlay at once.
    t.recording->on_stop = [] { return std::optional<std::vector<float>>(speech(20'000)); };
    t.transcription->on_transcribe = [](const std::vector<float>&) { return Result<std::string>("words"); };
    auto in = inputs();
    in.dictation = t.services->dictations->latest();
    test_support::run_stop_task(services, in);
    EXPECT_EQ(t.journal->with_prefix("overlay:hide").size(), 1u);
  }
}

// A second dictation that begins before the first has ended: the first one's
// end, whichever road it takes, leaves the overlay and the tray to it.
TEST_F(StopTaskTest, TheEndOfADictationLeavesTheOverlayAndTrayToANewerOne) {
  enum class Begins { DuringTranscription, WhileThePasteWaits };
  struct Case {
    const char* name;
    LiveTypingMode live_typing;
    const char* transcript;
    bool post_process;
    Begins begins;
  };
  const Case cases[] = {
      {"the paste", LiveTypingMode::Off, "words", false, Begins::WhileThePasteWaits},
      {"the paste after polishing", LiveTypingMode::Off, "words", true, Begins::DuringTranscription},
      {"an empty text", LiveTypingMode::Off, "", false, Begins::DuringTranscription},
      {"live typing", LiveTypingMode::Smooth, "words", false, Begins::DuringTranscription},
  };
  // The program's own paste, which rests the overlay and the tray through the ports.
  services.paste = {};
  TranscribeAction action(t.services, false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    t.settings([&](settings::AppSettings& s) {
      s.live_typing = c.live_typing;
      s.paste_method = settings::PasteMethod::None;
    });
    finished = 0;
    const auto first = t.services->dictations->begin();
    const auto begin_second = [&] {
      t.journal->clear();
      action.start(*t.app, "transcribe", "");
    };
    t.recording->on_stop = [] { return std::optional<std::vector<float>>(speech(20'000)); };
    t.transcription->on_transcribe = [&](const std::vector<float>&) {
      if (c.begins == Begins::DuringTranscription) begin_second();
      return Result<std::string>(c.transcript);
    };
    auto in = inputs(c.post_process);
    in.dictation = first;
    test_support::run_stop_task(services, in);
    if (c.begins == Begins::WhileThePasteWaits) begin_second();
    t.shell->run_main_thread_jobs();

    EXPECT_EQ(finished.load(), 1);
    EXPECT_TRUE(t.journal->contains("tray:recording"));
    for (const char* line : {"overlay:processing", "overlay:hide", "tray:idle"})
      EXPECT_FALSE(t.journal->contains(line)) << line;
  }
}

TEST_F(StopTaskTest, TwoDictationsInOneSecondKeepBothRecordings) {
  t.recording->on_stop = [] { return std::optional<std::vector<float>>(speech(20'000)); };
  t.transcription->on_transcribe = [](const std::vector<float>&) { return Result<std::string>("words"); };
  test_support::run_stop_task(services, inputs());
  test_support::run_stop_task(services, inputs());
  const auto stored = rows();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_NE(stored[0].file_name, stored[1].file_name);
  EXPECT_EQ(recordings().size(), 2u);
}

TEST(StopTaskLauncher, ReportsTheEndOnceAlsoWhenAStepThrowsOrTheTaskNeverRuns) {
  for (bool throws : {false, true}) {
    SCOPED_TRACE(throws);
    StopBench b;
    b.t.recording->on_stop = [] { return std::optional<std::vector<float>>(speech(20'000)); };
    b.t.transcription->on_transcribe = [throws](const std::vector<float>&) -> Result<std::string> {
      if (throws) throw std::runtime_error("engine crashed");
      return std::string("words");
    };
    b.services.processing_finished = [&b](const AppHandle&) {
      b.finished.fetch_add(1);
      b.t.journal->add("processing_finished");
    };
    auto launcher = make_stop_task_launcher(b.services);
    launcher->spawn(b.inputs());
    b.pool->shutdown();  // waits for the task
    EXPECT_EQ(b.t.journal->contains("main_thread:post"), !throws);
    // The posted paste still holds the end.
    EXPECT_EQ(b.finished.load(), throws ? 1 : 0);
    b.run_posted_pastes();
    EXPECT_EQ(b.finished.load(), 1);
    const auto lines = b.t.journal->lines();
    EXPECT_EQ(lines.back(), "processing_finished");  // after everything the task did
    // A task the runtime refuses still reports.
    launcher->spawn(b.inputs());
    EXPECT_EQ(b.finished.load(), 2);
  }
}

// The real recording manager over a simulated 16 kHz microphone: a short
// recording comes back padded, and the file holds what the log line says.
TEST(StopTaskRecording, AHalfSecondRecordingIsPaddedToTwentyThousandSamples) {
  audio::test_support::SimAudioApp env("murmex-stop-task-audio");
  std::filesystem::create_directories(settings::app_data_dir(*env.app).value());
  auto mic = audio::test_support::add_16k_mic(*env.host, "Built-in");
  auto manager = audio::AudioRecordingManager::create(*env.app, {}).value();
  DictationApp doubles;
  auto dictation = std::make_shared<DictationServices>(*doubles.services);
  dictation->recording = recording_control(manager);
  std::size_t transcribed = 0;
  doubles.transcription->on_transcribe = [&](const std::vector<float>& samples) {
    transcribed = samples.size();
    return Result<std::string>("words");
  };
  auto history = history::HistoryManager::create(*env.app).value();
  Runtime pool{RuntimeOptions{1, 4}};
  StopTaskServices services;
  services.dictation = dictation;
  services.history = history;
  services.runtime = &pool;
  services.delivery = std::make_shared<const delivery::DeliveryPorts>(
      delivery::DeliveryPorts{std::make_shared<delivery::DeliveryState>(*env.app),
                              {[] {}, [] { return std::uint64_t{0}; }, [] {}},
                              counter_usage_recorder(nullptr),
                              [app = *env.app] { return phrases::testing::starter_phrase_set(app); }});
  services.processing_finished = [](const AppHandle&) {};
  services.paste = [](const AppHandle&, const delivery::PasteRequest&) { return finished_task(); };

  ASSERT_TRUE(manager->try_start_recording("transcribe", audio::VadMode::Off).ok());
  mic->feed(platform::sim::SimBuffer::from_floats(platform::SampleFormat::F32, audio::test_support::ramp(8000)));
  ASSERT_TRUE(mic->wait_drained());
  log::ScopedCapture logs;
  test_support::run_stop_task(services,
                              StopTaskInputs{*env.app, "transcribe", manager->current_stop_generation(), false, false});

  const auto stopped = logs->starting_with("Recording stopped and samples retrieved in ");
  ASSERT_EQ(stopped.size(), 1u);
  EXPECT_TRUE(stopped[0].message.ends_with(", sample count: 20000")) << stopped[0].message;
  EXPECT_EQ(transcribed, 20'000u);
  const auto stored = history->get_history_entries(std::nullopt, std::nullopt).value().entries;
  ASSERT_EQ(stored.size(), 1u);
  auto reader = audio::open_wav_reader(history->recordings_dir() / stored[0].file_name);
  ASSERT_TRUE(reader.ok());
  EXPECT_EQ(reader->spec().sample_count, 20'000u);
  env.app->state().clear();
}

}  // namespace
}  // namespace murmex::dictation
