#include "engines/native/native_stream.h"

#include <gtest/gtest.h>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "engines/native/log_targets.h"
#include "engines/testing/native_fixture.h"

namespace murmex::engines::native {
namespace {

namespace keys = test_support::standin_keys;
using test_support::scripted_model;
using Kind = TranscribeCppErrorKind;

test_support::GgufWriter streaming_model() {
  return scripted_model("parakeet").set_bool(keys::kStreaming, true).set_string(keys::kText, "batch text");
}

std::size_t resets(const log::CaptureOutput& capture) {
  std::size_t n = 0;
  for (const auto& r : capture.records()) n += r.target == kLibraryLogTarget && r.message == "stand-in: stream reset";
  return n;
}

class NativeStream : public testing::NativeTest {
 protected:
  // Whether an open stream holds the model: a batch run beside it is refused
  // as busy, and nothing runs.
  bool held_by_a_stream(TranscribeCppSession& session) {
    auto run = run_batch(session, frame_, RunParams{});
    return !run.ok() && run.error().kind() == Kind::Busy;
  }

  // The library's debug lines tell when it reset a stream.
  log::ScopedContentLogging content_{true};
  std::vector<float> frame_ = std::vector<float>(1600, 0.1f);  // 100 ms
};

TEST_F(NativeStream, RevisionsFlowFromFeedsToTheFinalText) {
  auto loaded = load(streaming_model()
                         .set_strings(keys::kStreamCommitted, {"", "Patient", "Patient", "Patient denies"})
                         .set_strings(keys::kStreamTentative, {"Pat", " denies", " denies", " pain"}));
  auto stream = stream_begin(*loaded.session, RunParams{}, StreamExtension{});
  ASSERT_TRUE(stream.ok()) << stream.error().display();
  EXPECT_TRUE(held_by_a_stream(*loaded.session));

  struct Step {
    bool first_changed, second_changed;
    std::uint32_t revision;
    std::uint64_t received, committed_ms;
    const char* committed;
    const char* tentative;
  };
  const Step steps[] = {
      {false, true, 1, 100, 0, "", "Pat"},
      {true, true, 2, 200, 200, "Patient", " denies"},
      {false, false, 2, 300, 200, "Patient", " denies"},  // nothing new: the caller fetches nothing
      {true, true, 3, 400, 400, "Patient denies", " pain"},
  };
  for (const auto& step : steps) {
    auto update = stream_feed(*loaded.session, frame_);
    ASSERT_TRUE(update.ok()) << update.error().display();
    EXPECT_EQ(update->first_changed, step.first_changed) << step.revision;
    EXPECT_EQ(update->second_changed, step.second_changed);
    EXPECT_EQ(update->text_changed(), step.first_changed || step.second_changed);
    EXPECT_EQ(update->revision, step.revision);
    EXPECT_EQ(update->input_received_ms, step.received);
    EXPECT_EQ(update->committed_audio_ms, step.committed_ms);
    EXPECT_EQ(update->buffered_ms, step.received - step.committed_ms);
    const auto texts = stream_get_text(*loaded.session);
    EXPECT_EQ(texts.committed, step.committed);
    EXPECT_EQ(texts.tentative, step.tentative);
  }

  auto last = stream_finalize(*stream);
  ASSERT_TRUE(last.ok()) << last.error().display();
  EXPECT_EQ(last->revision, 4u);
  EXPECT_EQ(last->bytes_8[0], 1);  // carried as the library set it
  EXPECT_EQ(last->buffered_ms, 0u);
  // The texts stay readable after finalize: committed then tentative is the transcript.
  const auto final_texts = stream_get_text(*loaded.session);
  EXPECT_EQ(final_texts.committed + final_texts.tentative, "Patient denies pain");
  // And the model is free again.
  EXPECT_TRUE(run_batch(*loaded.session, frame_, RunParams{}).ok());
}

TEST_F(NativeStream, OneStreamPerModelAndNoBatchRunBesideIt) {
  auto loaded = load(streaming_model().set_strings(keys::kStreamTentative, {"a", "b"}));
  auto first = stream_begin(*loaded.session, RunParams{}, StreamExtension{});
  ASSERT_TRUE(first.ok()) << first.error().display();

  auto second = stream_begin(*loaded.session, RunParams{}, StreamExtension{});
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().kind(), Kind::Busy);
  EXPECT_EQ(second.error().display(), "model busy: a stream is already active on this model");

  auto run = run_batch(*loaded.session, frame_, RunParams{});
  ASSERT_FALSE(run.ok());
  EXPECT_EQ(run.error().display(), "model busy: a stream is active on this model; finish or drop it before run()");

  // Neither refusal touched the live stream.
  EXPECT_TRUE(held_by_a_stream(*loaded.session));
  auto update = stream_feed(*loaded.session, frame_);
  ASSERT_TRUE(update.ok()) << update.error().display();
  EXPECT_EQ(stream_get_text(*loaded.session).tentative, "a");

  ASSERT_TRUE(stream_finalize(*first).ok());
  auto after = run_batch(*loaded.session, frame_, RunParams{});
  ASSERT_TRUE(after.ok()) << after.error().display();
  EXPECT_EQ(after->full_text, "batch text");
}

TEST_F(NativeStream, ARefusedBeginLeavesTheModelFree) {
  const struct {
    test_support::GgufWriter model;
    StreamExtension extension;
    const char* display;
  } cases[] = {
      {streaming_model().set_u32(keys::call_key("stream_begin", keys::kCallStatus), 12), {},
       "unsupported request: stream begin: unsupported stream geometry (status 12)"},
      {scripted_model("whisper"), {},
       "unsupported request: stream begin: streaming is not supported by this model (status 16)"},
      {streaming_model(), {StreamExtension::ParakeetBuffered{std::nullopt, 560, 240}},
       "unsupported request: stream begin: unsupported extension (status 15)"},
      {streaming_model().set_u32s(keys::kAcceptedExtensions, {TRANSCRIBE_EXT_PARAKEET_BUFFERED}),
       {StreamExtension::ParakeetBuffered{std::nullopt, 500, 0}},
       "unsupported request: stream begin: unsupported stream geometry (status 12)"},
  };
  for (const auto& c : cases) {
    auto loaded = load(c.model);
    auto stream = stream_begin(*loaded.session, RunParams{}, c.extension);
    ASSERT_FALSE(stream.ok());
    EXPECT_EQ(stream.error().display(), c.display);
    EXPECT_TRUE(run_batch(*loaded.session, frame_, RunParams{}).ok());
  }
}

TEST_F(NativeStream, ExtensionsAndStreamValuesReachTheLibrary) {
  auto loaded = load(streaming_model()
                         .set_bool(keys::kStreamEcho, true)
                         .set_strings(keys::kLanguages, {"en"})
                         .set_u32s(keys::kAcceptedExtensions, {TRANSCRIBE_EXT_PARAKEET_BUFFERED, 0x5453534D}));
  EXPECT_TRUE(loaded.model->accepts_ext_kind(TRANSCRIBE_EXT_QUERY_VERSION, TRANSCRIBE_EXT_PARAKEET_BUFFERED));
  EXPECT_FALSE(loaded.model->accepts_ext_kind(2, TRANSCRIBE_EXT_PARAKEET_BUFFERED));
  const struct {
    StreamExtension extension;
    RunParams params;
    const char* echo;
  } cases[] = {
      {{}, {}, "ext=none p16=0 p20=0 language=<null> task=0"},
      // Absent values keep what the library's init call set (1 here).
      {{StreamExtension::ParakeetBuffered{std::nullopt, 560, 0}}, {"en", std::nullopt, Task::Transcribe, std::nullopt},
       "ext=PKBS v16=1 chunk=560 lookahead=0 p16=0 p20=0 language=en task=0"},
      {{StreamExtension::ParakeetBuffered{std::nullopt, 560, 240}}, {},
       "ext=PKBS v16=1 chunk=560 lookahead=240 p16=0 p20=0 language=<null> task=0"},
      {{StreamExtension::MoonshineStreaming{3}}, {}, "ext=MSST p16=0 p20=0 language=<null> task=0"},
  };
  for (const auto& c : cases) {
    auto stream = stream_begin(*loaded.session, c.params, c.extension);
    ASSERT_TRUE(stream.ok()) << stream.error().display();
    EXPECT_EQ(stream_get_text(*loaded.session).first, c.echo);
  }
}

TEST_F(NativeStream, AFailedFinalizeStillGivesTheModelBack) {
  auto loaded = load(streaming_model().set_u32(keys::call_key("stream_finalize", keys::kCallStatus), 7));
  auto stream = stream_begin(*loaded.session, RunParams{}, StreamExtension{});
  ASSERT_TRUE(stream.ok());
  auto last = stream_finalize(*stream);
  ASSERT_FALSE(last.ok());
  EXPECT_EQ(last.error().display(), "out of memory: stream finalize: out of memory (status 7)");
  EXPECT_TRUE(run_batch(*loaded.session, frame_, RunParams{}).ok());
}

TEST_F(NativeStream, AStreamIsResettableAfterAFailedFeed) {
  auto loaded = load(streaming_model().set_i32s(keys::call_key("stream_feed", keys::kCallStatus), {0, 17}));
  auto stream = stream_begin(*loaded.session, RunParams{}, StreamExtension{});
  ASSERT_TRUE(stream.ok());
  ASSERT_TRUE(stream_feed(*loaded.session, frame_).ok());
  auto failed = stream_feed(*loaded.session, frame_);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().display(), "input too long: stream feed: input too long (status 17)");
  EXPECT_TRUE(held_by_a_stream(*loaded.session));

  stream_reset(*stream);
  EXPECT_TRUE(run_batch(*loaded.session, frame_, RunParams{}).ok());
  auto again = stream_begin(*loaded.session, RunParams{}, StreamExtension{});
  ASSERT_TRUE(again.ok()) << again.error().display();
  EXPECT_TRUE(stream_feed(*loaded.session, frame_).ok());
}

TEST_F(NativeStream, DroppingAStreamResetsTheLibraryAndGivesTheModelBack) {
  log::ScopedCapture capture;
  auto loaded = load(streaming_model());
  {
    auto stream = stream_begin(*loaded.session, RunParams{}, StreamExtension{});
    ASSERT_TRUE(stream.ok());
  }
  EXPECT_EQ(resets(*capture), 1u);
  EXPECT_TRUE(run_batch(*loaded.session, frame_, RunParams{}).ok());

  // A finalized stream is reset again when dropped.
  {
    auto stream = stream_begin(*loaded.session, RunParams{}, StreamExtension{});
    ASSERT_TRUE(stream.ok());
    ASSERT_TRUE(stream_finalize(*stream).ok());
    EXPECT_EQ(resets(*capture), 1u);
  }
  EXPECT_EQ(resets(*capture), 2u);
}

TEST_F(NativeStream, DroppingAStaleStreamLeavesANewerOneAlone) {
  log::ScopedCapture capture;
  auto loaded = load(streaming_model().set_strings(keys::kStreamTentative, {"x", "y", "z"}));
  auto old = stream_begin(*loaded.session, RunParams{}, StreamExtension{});
  ASSERT_TRUE(old.ok());
  ASSERT_TRUE(stream_finalize(*old).ok());
  auto current = stream_begin(*loaded.session, RunParams{}, StreamExtension{});
  ASSERT_TRUE(current.ok()) << current.error().display();
  ASSERT_TRUE(stream_feed(*loaded.session, frame_).ok());

  { auto dropped = std::move(old).value(); }
  // The library's stream is the newer one's: it was not reset, and the model
  // is still marked as streaming.
  EXPECT_EQ(resets(*capture), 0u);
  auto update = stream_feed(*loaded.session, frame_);
  ASSERT_TRUE(update.ok()) << update.error().display();
  EXPECT_TRUE(held_by_a_stream(*loaded.session));
  // Until the newer one lets go.
  ASSERT_TRUE(stream_finalize(*current).ok());
  EXPECT_TRUE(run_batch(*loaded.session, frame_, RunParams{}).ok());
}

}  // namespace
}  // namespace murmex::engines::native
