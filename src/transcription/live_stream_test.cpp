// The live stream: start, feeding, finalize, cancel, the give-ups that fall
// back to batch, the 30 s finalize limit, the overlay text and live typing.
// After every ending the stream ids are back to 0 and the engine is in its slot.
#include <atomic>
#include <functional>
#include <future>
#include <mutex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "engines/speech_engine.h"
#include "transcription/live_typing.h"
#include "transcription/testing/manager_harness.h"

namespace murmex::transcription {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::ManagerHarness;
using testing::speech_model;
using ::testing::StartsWith;
namespace keys = testing::keys;

const std::vector<float> kBlock(1600, 0.05f);

murmex::test_support::GgufWriter streaming_model() {
  auto model = speech_model("batch text");
  model.set_strings(keys::kStreamCommitted, {"", "take two", "take two tablets"});
  model.set_strings(keys::kStreamTentative, {"take", "tab", ""});
  return model;
}

void expect_idle_again(ManagerHarness& h, bool engine_in_slot = true) {
  EXPECT_TRUE(h.wait_until([&] { return h.manager->active_stream_id() == 0; }));
  EXPECT_EQ(h.manager->engine_holder_id(), 0u);
  EXPECT_FALSE(h.manager->stream_began());
  EXPECT_EQ(h.manager->lock_engine().has_engine(), engine_in_slot);
}

TEST(LiveStream, StartPushFinalizeGivesTheLiveTextAndHandsTheEngineBack) {
  ManagerHarness h;
  h.add_model("m", streaming_model());
  ASSERT_TRUE(h.manager->load_model("m", std::nullopt));
  h.manager->start_stream();
  EXPECT_NE(h.manager->active_stream_id(), 0u);
  ASSERT_TRUE(h.wait_until([&] { return h.manager->stream_began(); }));
  EXPECT_TRUE(h.manager->is_model_loaded());  // checked out by the worker, still loaded
  EXPECT_FALSE(h.manager->lock_engine().has_engine());

  for (int i = 0; i < 3; ++i) h.manager->stream_sink().push(kBlock, true);
  auto final_text = h.manager->finalize_live_stream();
  ASSERT_TRUE(final_text) << final_text.error();
  ASSERT_TRUE(final_text->has_value());
  EXPECT_EQ(**final_text, "take two tablets");
  EXPECT_EQ(h.manager->last_live_text(), "take two tablets");
  expect_idle_again(h);
  // The overlay saw each change of the texts once.
  EXPECT_THAT(h.payloads("stream-text-event"),
              ElementsAre(R"({"committed":"","tentative":"take"})", R"({"committed":"take two","tentative":"tab"})",
                          R"({"committed":"take two tablets","tentative":""})"));

  // A second stream starts with fresh ids.
  const std::uint64_t first_id = 1;
  h.manager->start_stream();
  EXPECT_EQ(h.manager->active_stream_id(), first_id + 1);
  h.manager->cancel_stream_worker();
  expect_idle_again(h);
  EXPECT_EQ(*h.manager->finalize_live_stream(), std::nullopt);  // nothing runs any more
}

TEST(LiveStream, WatchersAreToldOfEachChangeButNotOfALook) {
  ManagerHarness h;
  h.add_model("m", streaming_model());
  std::atomic<int> told = 0;
  h.manager->changes().watch([&] { ++told; });
  auto tells = [&](const std::function<void()>& act) {
    const int before = told.load();
    act();
    return told.load() > before;
  };
  // A waiter looks at every change: a look that told would wake it forever.
  auto look = [&] {
    (void)h.manager->lock_engine().has_engine();
    (void)h.manager->is_model_loaded();
    (void)h.manager->stream_began();
    (void)h.manager->stream_sink().is_active();
  };
  EXPECT_TRUE(tells([&] { ASSERT_TRUE(h.manager->load_model("m", std::nullopt)); }));
  EXPECT_FALSE(tells(look));
  EXPECT_TRUE(tells([&] { h.manager->start_stream(); }));
  // The worker's beginning and its end are told from its own thread.
  ASSERT_TRUE(h.wait_until([&] { return h.manager->stream_began(); }));
  EXPECT_TRUE(tells([&] { ASSERT_TRUE(h.manager->finalize_live_stream()); }));
  expect_idle_again(h);
  EXPECT_FALSE(tells(look));
  EXPECT_TRUE(tells([&] { h.manager->unload_model(); }));
}

TEST(LiveStream, OneWorkerAtATime) {
  log::ScopedCapture capture(log::Level::Warn);
  ManagerHarness h;
  h.add_model("m", streaming_model());
  ASSERT_TRUE(h.manager->load_model("m", std::nullopt));
  h.manager->start_stream();
  const std::uint64_t id = h.manager->active_stream_id();
  h.manager->start_stream();
  EXPECT_EQ(h.manager->active_stream_id(), id);
  EXPECT_EQ(capture->count("start_stream called while a stream worker is already active"), 1u);
  h.manager->cancel_stream_worker();
  expect_idle_again(h);
}

// Models that cannot stream: the worker gives up, the finalize hears "no live
// text" at once, and the engine stays usable for the batch transcription.
TEST(LiveStream, GiveUpsAnswerTheFinalizeWithNoText) {
  struct Case {
    std::string name;
    std::function<void(ManagerHarness&)> prepare;
    bool engine_in_slot;
  };
  const std::vector<Case> cases = {
      {"no model loaded", [](ManagerHarness&) {}, false},
      {"model cannot stream",
       [](ManagerHarness& h) {
         auto model = speech_model("batch text");
         model.set_bool(keys::kStreaming, false);
         h.add_model("m", model);
         ASSERT_TRUE(h.manager->load_model("m", std::nullopt));
       },
       true},
      {"stream does not begin",
       [](ManagerHarness& h) {
         auto model = streaming_model();
         model.set_i32(keys::call_key("stream_begin", "status"), 4);
         h.add_model("m", model);
         ASSERT_TRUE(h.manager->load_model("m", std::nullopt));
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManagerHarness h;
    c.prepare(h);
    h.manager->start_stream();
    h.manager->stream_sink().push(kBlock, true);
    if (!c.engine_in_slot) {
      // The worker gave up and closed the control; while it drains, the
      // manager answers at once instead of waiting for the dictation to stop.
      ASSERT_TRUE(h.wait_until([&] { return !h.manager->stream_sink().is_active(); }));
      EXPECT_FALSE(h.manager->is_model_loaded());
    }
    auto final_text = h.manager->finalize_live_stream();
    ASSERT_TRUE(final_text) << final_text.error();
    EXPECT_EQ(*final_text, std::nullopt);
    expect_idle_again(h, c.engine_in_slot);
    if (c.engine_in_slot) {
      EXPECT_EQ(*h.manager->transcribe(kBlock), "batch text");
    }
  }
}

TEST(LiveStream, FinalizeGivesUpAfterThirtySecondsAndTheWorkerEndsLater) {
  ManagerHarness h;
  h.add_model("m", streaming_model());
  ASSERT_TRUE(h.manager->load_model("m", std::nullopt));
  ASSERT_TRUE(h.manager->try_begin_loading());  // a load that does not end
  h.manager->start_stream();
  h.manager->stream_sink().push(kBlock, true);
  auto finalize = std::async(std::launch::async, [&] { return h.manager->finalize_live_stream(); });
  ASSERT_TRUE(h.clock->wait_for_timers(2));  // the idle tick and the finalize limit
  h.clock->advance(std::chrono::seconds(30));
  auto result = finalize.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Timed out waiting 30s for live transcription to finalize");
  EXPECT_FALSE(h.manager->stream_began());

  // The load ends; the worker streams what was queued, finds nobody waiting and ends.
  h.manager->release_loading_flag();
  expect_idle_again(h);
}

// Closing the live stream ends a worker that still waits for a load that
// never ends: once close_live_stream() returns the worker has let go of the
// manager, and no stream starts after it.
TEST(LiveStream, CloseEndsAWorkerWaitingForALoadAndStartsNoOther) {
  ManagerHarness h;
  h.add_model("m", streaming_model());
  ASSERT_TRUE(h.manager->load_model("m", std::nullopt));
  ASSERT_TRUE(h.manager->try_begin_loading());  // never released
  const long shares = h.manager.use_count();
  ASSERT_TRUE(h.manager->start_stream());
  h.manager->stream_sink().push(kBlock, true);

  h.manager->close_live_stream();
  EXPECT_EQ(h.manager.use_count(), shares);  // the worker's share is gone
  EXPECT_EQ(h.manager->active_stream_id(), 0u);
  EXPECT_FALSE(h.manager->start_stream());
  EXPECT_EQ(h.manager->active_stream_id(), 0u);
  h.manager->release_loading_flag();
}

// Types what the stream committed as soon as it is committed, as an inserted
// phrase when `release_phrase_id` is set.
class RecordingTyping final : public LiveTyping {
 public:
  void begin_stream(const settings::AppSettings&) override {}
  TypingRelease release(FieldStreamCursor& cursor, std::string_view committed, std::uint32_t flags) override {
    std::lock_guard lock(mutex);
    flag_words.push_back(flags);
    if (!committed.starts_with(cursor.typed) || committed.size() == cursor.typed.size()) return {};
    ExpansionItem item;
    item.text = std::string(committed.substr(cursor.typed.size()));
    item.phrase_id = release_phrase_id;
    cursor.typed = std::string(committed);
    return {item};
  }
  std::string render_for_display(std::string_view text, bool, bool) override { return std::string(text); }
  void phrases_inserted(const TypingRelease&) override {}
  void type_text(std::string text, std::uint64_t char_delay_ms) override {
    std::lock_guard lock(mutex);
    typed.push_back(text + "@" + std::to_string(char_delay_ms));
  }
  void paste_text(std::string) override {}
  void field_action(std::string, std::string) override {}
  void cancel_typing() override { cancels.fetch_add(1); }
  // The last piece comes back as one pasted run, or with a phrase inserted
  // when it is "dot note".
  TypingRelease prepare_final(FieldStreamCursor& cursor, std::string_view piece, bool continues_word,
                                const settings::AppSettings&) override {
    std::lock_guard lock(mutex);
    prepared.push_back(std::string(piece) + (continues_word ? "+" : ""));
    cursor.typed += piece;
    ExpansionItem item;
    item.text = std::string(piece);
    if (piece == "dot note") {
      item.text = "Note:";
      item.paste = true;
      item.phrase_id = 7;
    }
    return {item};
  }
  void deliver_final(const TypingRelease& expansion) override {
    std::lock_guard lock(mutex);
    for (const auto& item : expansion) delivered.push_back(item.text);
  }
  Status finish_typing() override {
    std::lock_guard lock(mutex);
    finishes += 1;
    return finish_outcome;
  }

  std::mutex mutex;
  std::optional<std::int64_t> release_phrase_id;
  std::vector<std::string> prepared;
  std::vector<std::string> delivered;
  int finishes = 0;
  Status finish_outcome;
  std::vector<std::string> typed;
  std::vector<std::uint32_t> flag_words;
  std::atomic<int> cancels{0};
};

TEST(LiveStream, LiveTypingTypesCommittedTextAndTheOverlayShowsWhatWasTyped) {
  for (auto mode : {settings::LiveTypingMode::Compatible, settings::LiveTypingMode::Off}) {
    SCOPED_TRACE(static_cast<int>(mode));
    auto typing = std::make_shared<RecordingTyping>();
    ManagerHarness h(typing);
    h.add_model("m", streaming_model());
    h.set([&](settings::AppSettings& s) {
      s.live_typing = mode;
      s.field_stream_char_delay_ms = 8;  // compatible raises it to 20
    });
    ASSERT_TRUE(h.manager->load_model("m", std::nullopt));
    h.manager->start_stream();
    for (int i = 0; i < 3; ++i) h.manager->stream_sink().push(kBlock, true);
    ASSERT_TRUE(*h.manager->finalize_live_stream());
    expect_idle_again(h);

    std::lock_guard lock(typing->mutex);
    if (mode == settings::LiveTypingMode::Off) {
      EXPECT_TRUE(typing->typed.empty());
      EXPECT_TRUE(typing->flag_words.empty());
      continue;
    }
    // The first write comes at once; the throttle of 250 ms holds the rest
    // back on a clock that does not move.
    EXPECT_THAT(typing->typed, ElementsAre("take two@20"));
    EXPECT_EQ(typing->flag_words.front() & (kTypingFlag1 | kTypingFlag2), kTypingFlag1 | kTypingFlag2);
    EXPECT_THAT(h.payloads("stream-text-event")[1], HasSubstr(R"({"committed":"take two","tentative":"tab"})"));
    EXPECT_THAT(h.payloads("stream-text-event").back(),
                HasSubstr(R"({"committed":"take two","tentative":" tablets"})"));
  }
}

// An engine whose live stream the test scripts step by step; it writes down
// what the worker asked of it, and whether the engine was back in its slot
// when the stream was let go.
struct StreamScript {
  struct Feed {
    std::optional<std::string> error;
    bool changed = true;
    engines::StreamText text;
  };
  bool has_streams = true;
  engines::StreamBegin (*begin)() = nullptr;  // none: a stream that follows the script
  std::vector<Feed> feeds;
  std::optional<std::string> finish_error;
  engines::StreamText final_text;
  std::function<bool()> engine_in_slot;

  mutable std::mutex mutex;
  std::vector<std::string> journal;
  std::vector<engines::StreamOptions> begins;
  murmex::test_support::ChangeWaiter waiter;

  void note(std::string call) {
    {
      std::lock_guard lock(mutex);
      journal.push_back(std::move(call));
    }
    waiter.changed();
  }
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex);
    return journal;
  }
};

class ScriptedLiveStream final : public engines::LiveStream {
 public:
  explicit ScriptedLiveStream(std::shared_ptr<StreamScript> script) : script_(std::move(script)) {}
  ~ScriptedLiveStream() override { script_->note(script_->engine_in_slot() ? "drop, engine in the slot" : "drop"); }
  Result<engines::StreamProgress> feed(std::span<const float>) override {
    script_->note("feed");
    if (step_ >= script_->feeds.size()) return engines::StreamProgress{};
    const StreamScript::Feed& feed = script_->feeds[step_++];
    if (feed.error) return Error{*feed.error};
    if (feed.changed) text_ = feed.text;
    return engines::StreamProgress{.committed_audio_ms = 100 * step_, .text_changed = feed.changed};
  }
  engines::StreamText text() override { return text_; }
  Result<engines::StreamProgress> finish() override {
    script_->note("finish");
    if (script_->finish_error) return Error{*script_->finish_error};
    text_ = script_->final_text;
    return engines::StreamProgress{};
  }
  void cancel() override { script_->note("cancel"); }

 private:
  std::shared_ptr<StreamScript> script_;
  std::size_t step_ = 0;
  engines::StreamText text_;
};

class ScriptedStreamEngine final : public engines::SpeechEngine {
 public:
  explicit ScriptedStreamEngine(std::shared_ptr<StreamScript> script) : script_(std::move(script)) {}
  std::string_view name() const override { return "scripted"; }
  engines::RunOutcome transcribe(std::span<const float>, const engines::RunOptions&) override {
    return {"scripted batch text", std::nullopt, std::nullopt};
  }
  bool supports_streaming() const override { return script_->has_streams; }
  engines::StreamBegin begin_stream(const engines::StreamOptions& options) override {
    {
      std::lock_guard lock(script_->mutex);
      script_->begins.push_back(options);
    }
    script_->note("begin");
    if (script_->begin) return script_->begin();
    return {std::make_unique<ScriptedLiveStream>(script_), std::nullopt};
  }
  void unload() override {}

 private:
  std::shared_ptr<StreamScript> script_;
};

// Loads "m" and puts the scripted engine in the slot in place of the model's own.
std::shared_ptr<StreamScript> use_scripted_engine(ManagerHarness& h) {
  auto script = std::make_shared<StreamScript>();
  script->engine_in_slot = [&h] { return h.manager->lock_engine().has_engine(); };
  h.add_model("m", speech_model("batch text"));
  EXPECT_TRUE(h.manager->load_model("m", std::nullopt));
  h.manager->lock_engine().slot() = std::make_unique<ScriptedStreamEngine>(script);
  return script;
}

TEST(LiveStreamThroughTheEngine, TextsReachTheOverlayInOrderAndTheFinishGivesTheFinalText) {
  log::ScopedCapture capture(log::Level::Warn);
  ManagerHarness h;
  auto script = use_scripted_engine(h);
  script->feeds = {
      {std::nullopt, true, {"", "take"}},
      {"decoder hiccup", true, {"never", "shown"}},  // the stream stays open
      {std::nullopt, false, {"not", "read"}},
      {std::nullopt, true, {"take two", "tab"}},
  };
  script->final_text = {"take two tablets", " daily"};
  h.set([](settings::AppSettings& s) { s.stream_latency = settings::StreamLatency::Fast; });
  ASSERT_TRUE(h.manager->start_stream());
  for (int i = 0; i < 4; ++i) h.manager->stream_sink().push(kBlock, true);
  auto final_text = h.manager->finalize_live_stream();
  ASSERT_TRUE(final_text) << final_text.error();
  EXPECT_EQ(*final_text, "take two tablets daily");  // committed, then tentative
  expect_idle_again(h);

  EXPECT_THAT(h.payloads("stream-text-event"),
              ElementsAre(R"({"committed":"","tentative":"take"})", R"({"committed":"take two","tentative":"tab"})"));
  EXPECT_EQ(capture->count("stream feed failed: decoder hiccup"), 1u);
  // The stream is let go before the engine goes back.
  EXPECT_THAT(script->calls(), ElementsAre("begin", "feed", "feed", "feed", "feed", "finish", "drop"));
  std::lock_guard lock(script->mutex);
  ASSERT_EQ(script->begins.size(), 1u);
  EXPECT_EQ(script->begins[0].latency, engines::LatencyPreference::Fast);
  EXPECT_EQ(script->begins[0].model_label, "m");
  EXPECT_EQ(script->begins[0].log_target, kLogTarget);
}

// The final text is the caller's sign that the stream is over: a stream asked
// for as soon as it arrives (a chat dictation right after a hotkey dictation)
// must begin, not find the last worker still in its slot.
TEST(LiveStreamThroughTheEngine, AStreamBegunAsSoonAsTheLastOnesTextArrivesStarts) {
  ManagerHarness h;
  auto script = use_scripted_engine(h);
  script->final_text = {"done", ""};
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(h.manager->start_stream());
    auto final_text = h.manager->finalize_live_stream();
    ASSERT_TRUE(final_text) << final_text.error();
  }
  expect_idle_again(h);
}

TEST(LiveStreamThroughTheEngine, EachLatencySettingReachesTheEngine) {
  const std::pair<settings::StreamLatency, engines::LatencyPreference> cases[] = {
      {settings::StreamLatency::Fast, engines::LatencyPreference::Fast},
      {settings::StreamLatency::Balanced, engines::LatencyPreference::Balanced},
      {settings::StreamLatency::Accurate, engines::LatencyPreference::Accurate},
  };
  for (const auto& c : cases) {
    const settings::StreamLatency setting = c.first;
    SCOPED_TRACE(static_cast<int>(setting));
    ManagerHarness h;
    auto script = use_scripted_engine(h);
    h.set([setting](settings::AppSettings& s) { s.stream_latency = setting; });
    ASSERT_TRUE(h.manager->start_stream());
    ASSERT_TRUE(*h.manager->finalize_live_stream());
    expect_idle_again(h);
    std::lock_guard lock(script->mutex);
    ASSERT_EQ(script->begins.size(), 1u);
    EXPECT_EQ(script->begins[0].latency, c.second);
  }
}

// A finish that fails offers no live text; the engine is back in its slot
// by then, so the batch transcription that follows runs on it.
TEST(LiveStreamThroughTheEngine, AFailedFinishFallsBackToTheBatchOnTheSameEngine) {
  log::ScopedCapture capture(log::Level::Error);
  ManagerHarness h;
  auto script = use_scripted_engine(h);
  script->feeds = {{std::nullopt, true, {"take", ""}}};
  script->finish_error = "decoder lost";
  ASSERT_TRUE(h.manager->start_stream());
  h.manager->stream_sink().push(kBlock, true);
  auto final_text = h.manager->finalize_live_stream();
  ASSERT_TRUE(final_text) << final_text.error();
  EXPECT_EQ(*final_text, std::nullopt);
  EXPECT_EQ(h.manager->last_live_text(), std::nullopt);
  EXPECT_EQ(capture->count("stream finalize failed: decoder lost; falling back to batch transcription"), 1u);
  EXPECT_THAT(script->calls(), ElementsAre("begin", "feed", "finish", "drop"));
  expect_idle_again(h);
  EXPECT_EQ(*h.manager->transcribe(kBlock), "scripted batch text");
}

TEST(LiveStreamThroughTheEngine, ACancelMidStreamResetsTheStreamAndFinishesNothing) {
  ManagerHarness h;
  auto script = use_scripted_engine(h);
  script->feeds = {{std::nullopt, true, {"take", ""}}, {std::nullopt, true, {"take two", ""}}};
  ASSERT_TRUE(h.manager->start_stream());
  h.manager->stream_sink().push(kBlock, true);
  h.manager->stream_sink().push(kBlock, true);
  ASSERT_TRUE(script->waiter.wait_until([&] { return script->calls().size() >= 3; }));  // begun, fed twice
  h.manager->cancel_stream_worker();
  expect_idle_again(h);
  EXPECT_THAT(script->calls(), ElementsAre("begin", "feed", "feed", "cancel", "drop"));
  EXPECT_EQ(*h.manager->finalize_live_stream(), std::nullopt);
  EXPECT_EQ(h.manager->last_live_text(), std::nullopt);
}

// Without a stream the worker hands the engine back and answers the finalize
// with no text. Only a begin that failed keeps the control: the recorder
// goes on sending until the dictation stops, and the worker discards it.
TEST(LiveStreamThroughTheEngine, WithoutAStreamOnlyAFailedBeginKeepsTheControl) {
  struct Case {
    const char* name;
    bool has_streams;
    engines::StreamBegin (*begin)();
    const char* log;
    std::vector<std::string> calls;
    bool control_kept;
  };
  const Case cases[] = {
      {"an engine without streams",
       false,
       nullptr,
       "Live preview: model 'm' is not a transcribe-cpp model; streaming is unavailable, using batch transcription",
       {},
       false},
      {"a model that does not stream", true, [] { return engines::StreamBegin{}; }, nullptr, {"begin"}, false},
      {"a begin that fails",
       true,
       [] {
         return engines::StreamBegin{nullptr, "no decoder"};
       },
       "Failed to begin stream: no decoder",
       {"begin"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log::ScopedCapture capture(log::Level::Info);
    ManagerHarness h;
    auto script = use_scripted_engine(h);
    script->has_streams = c.has_streams;
    script->begin = c.begin;
    ASSERT_TRUE(h.manager->start_stream());
    h.manager->stream_sink().push(kBlock, true);
    if (c.control_kept) {
      ASSERT_TRUE(capture->wait_for(c.log, 1));
      ASSERT_TRUE(h.wait_until([&] { return h.manager->lock_engine().has_engine(); }));
      // The worker drains until the dictation stops.
      EXPECT_TRUE(h.manager->stream_sink().is_active());
      EXPECT_NE(h.manager->active_stream_id(), 0u);
    } else {
      // With the control closed the drain ends by itself, before any finalize.
      ASSERT_TRUE(h.wait_until([&] { return h.manager->active_stream_id() == 0; }));
      EXPECT_FALSE(h.manager->stream_sink().is_active());
      EXPECT_TRUE(h.manager->lock_engine().has_engine());
      if (c.log != nullptr) {
        EXPECT_EQ(capture->count(c.log), 1u);
      }
    }
    h.manager->stream_sink().push(kBlock, true);  // discarded by a draining worker

    auto final_text = h.manager->finalize_live_stream();
    ASSERT_TRUE(final_text) << final_text.error();
    EXPECT_EQ(*final_text, std::nullopt);
    expect_idle_again(h);
    EXPECT_EQ(script->calls(), c.calls);
    EXPECT_FALSE(h.manager->stream_began());
    EXPECT_EQ(*h.manager->transcribe(kBlock), "scripted batch text");
  }
}

TEST(LiveStream, CancelStopsTheTypingOfTheStream) {
  auto typing = std::make_shared<RecordingTyping>();
  ManagerHarness h(typing);
  h.add_model("m", streaming_model());
  ASSERT_TRUE(h.manager->load_model("m", std::nullopt));
  h.manager->start_stream();
  h.manager->cancel_stream_worker();
  EXPECT_EQ(typing->cancels.load(), 1);
  expect_idle_again(h);
}

}  // namespace
}  // namespace murmex::transcription

namespace murmex::transcription {
namespace {

TEST(FinalTypingTail, IsWhatTheFieldStillLacks) {
  struct Case {
    const char* typed;
    const char* final_text;
    FinalTypingTail expected;
  };
  const Case cases[] = {
      {"", "take two", {"take two", false}},
      {"take two", "take two tablets", {" tablets", false}},
      {"take two ", "take two tablets", {"tablets", false}},
      {"take tw", "take two tablets", {"o tablets", true}},  // the last typed word goes on
      {"take two", "take two", {"", false}},
      // Revised words stay as typed; only words beyond the typed count follow.
      {"take too", "take two tablets daily", {"tablets daily", false}},
      {"take too many", "take two", {"", false}},
      {"naïve café", "naive cafe\u00a0au lait", {"au lait", false}},  // a no-break space separates words
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " | " + c.final_text);
    EXPECT_EQ(final_typing_tail(c.typed, c.final_text), c.expected);
  }
}

TEST(FinishLiveTyping, TypesTheRestOfTheStreamsFinalTextAndStartsAfresh) {
  auto typing = std::make_shared<RecordingTyping>();
  typing->release_phrase_id = 3;  // what the stream typed was a phrase
  ManagerHarness h(typing);
  h.add_model("m", streaming_model());
  ASSERT_TRUE(h.manager->load_model("m", std::nullopt));
  h.manager->start_stream();
  for (int i = 0; i < 3; ++i) h.manager->stream_sink().push(kBlock, true);
  ASSERT_TRUE(*h.manager->finalize_live_stream());
  expect_idle_again(h);
  {
    std::lock_guard lock(typing->mutex);
    ASSERT_THAT(typing->typed, ElementsAre(StartsWith("take two@")));  // the throttle held the rest back
  }

  const auto finish = h.manager->finish_live_typing("the cleaned transcript", settings::AppSettings{});
  EXPECT_TRUE(finish.outcome);
  EXPECT_EQ(finish.phrase_ids, std::vector<std::int64_t>{3});
  {
    std::lock_guard lock(typing->mutex);
    EXPECT_THAT(typing->prepared, ElementsAre(" tablets"));  // from the raw live text, not the transcript
    EXPECT_THAT(typing->delivered, ElementsAre(" tablets"));
    EXPECT_EQ(typing->finishes, 1);
  }
  EXPECT_EQ(h.manager->last_live_text(), std::nullopt);

  // The live state starts afresh: the next end types its whole transcript and
  // names only its own phrase.
  const auto next = h.manager->finish_live_typing("dot note", settings::AppSettings{});
  EXPECT_EQ(next.phrase_ids, std::vector<std::int64_t>{7});
  std::lock_guard lock(typing->mutex);
  EXPECT_THAT(typing->prepared, ElementsAre(" tablets", "dot note"));
}

TEST(FinishLiveTyping, WithoutAStreamTheTranscriptIsTypedAndAFailureIsLogged) {
  log::ScopedCapture logs;
  auto typing = std::make_shared<RecordingTyping>();
  typing->finish_outcome = Error{"timed out waiting for live typing to finish"};
  ManagerHarness h(typing);
  const auto finish = h.manager->finish_live_typing("dot note", settings::AppSettings{});
  EXPECT_EQ(finish.outcome.error(), "timed out waiting for live typing to finish");
  EXPECT_EQ(finish.phrase_ids, std::vector<std::int64_t>{7});
  {
    std::lock_guard lock(typing->mutex);
    EXPECT_THAT(typing->prepared, ElementsAre("dot note"));
    EXPECT_THAT(typing->delivered, ElementsAre("Note:"));
  }
  EXPECT_EQ(logs->count("Murmex field-streaming finalize inject failed: timed out waiting for live typing to finish"),
            1u);

  ManagerHarness without_typing;
  EXPECT_EQ(without_typing.manager->finish_live_typing("words", settings::AppSettings{}).outcome.error(),
            "field injector stopped");
}

}  // namespace
}  // namespace murmex::transcription
