#include "engines/native/native_live_stream.h"

#include <gtest/gtest.h>

#include "common/testing/log_capture.h"
#include "engines/testing/native_fixture.h"

namespace murmex::engines::native {
namespace {

namespace keys = test_support::standin_keys;
using test_support::scripted_model;

test_support::GgufWriter live_model() {
  return scripted_model("parakeet").set_bool(keys::kStreaming, true).set_string(keys::kText, "batch text");
}

class NativeLiveStream : public testing::NativeTest {
 protected:
  std::vector<float> frame_ = std::vector<float>(1600, 0.1f);  // 100 ms
};

// The buffered Parakeet window follows the latency preference, but only on a
// model that accepts the extension and takes the window in a trial begin; the
// library's echo shows what the real begin passed.
TEST_F(NativeLiveStream, TheLatencyPreferenceChoosesTheBufferedWindowOnlyWhereTheModelTakesIt) {
  const std::vector<std::uint32_t> buffered = {TRANSCRIBE_EXT_PARAKEET_BUFFERED};
  const struct {
    const char* name;
    LatencyPreference latency;
    std::vector<std::uint32_t> accepted;
    std::vector<std::int32_t> begin_statuses;  // one per begin call
    const char* echo;
    std::vector<std::string> warnings;
  } cases[] = {
      {"fast", LatencyPreference::Fast, buffered, {0, 0}, "ext=PKBS v16=1 chunk=560 lookahead=0", {}},
      {"balanced", LatencyPreference::Balanced, buffered, {0, 0}, "ext=PKBS v16=1 chunk=560 lookahead=240", {}},
      {"accurate keeps the model's window", LatencyPreference::Accurate, buffered, {0}, "ext=none", {}},
      // No trial either: it would be refused and warn.
      {"a model without the extension", LatencyPreference::Fast, {0x5453534D}, {0}, "ext=none", {}},
      // The trial is refused (unsupported geometry): the real begin goes without the window.
      {"a refused trial",
       LatencyPreference::Balanced,
       buffered,
       {12, 0},
       "ext=none",
       {"Live preview: stream geometry for Balanced rejected; using model defaults"}},
      {"a refused fast trial",
       LatencyPreference::Fast,
       buffered,
       {12, 0},
       "ext=none",
       {"Live preview: stream geometry for Fast rejected; using model defaults"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log::ScopedCapture capture(log::Level::Warn);
    auto loaded = load(live_model()
                           .set_bool(keys::kStreamEcho, true)
                           .set_strings(keys::kLanguages, {"en"})
                           .set_u32s(keys::kAcceptedExtensions, c.accepted)
                           .set_i32s(keys::call_key("stream_begin", keys::kCallStatus), c.begin_statuses));
    StreamBegin begun = begin_live_stream(*loaded.session, StreamOptions{.latency = c.latency, .language = "en"});
    ASSERT_NE(begun.stream, nullptr) << begun.error.value_or("");
    // The trial stream was let go: the real one owns the model now.
    EXPECT_EQ(stream_get_text(*loaded.session).first, std::string(c.echo) + " p16=0 p20=0 language=en task=0");
    std::vector<std::string> warnings;
    for (const auto& record : capture->records()) warnings.push_back(record.message);
    EXPECT_EQ(warnings, c.warnings);
    EXPECT_EQ(run_batch(*loaded.session, frame_, RunParams{}).error().kind(), TranscribeCppErrorKind::Busy);
  }
}

TEST_F(NativeLiveStream, FeedsReportTheTextsAndTheFinishGivesTheModelBack) {
  auto loaded = load(live_model()
                         .set_strings(keys::kStreamCommitted, {"", "Patient", "Patient", "Patient denies"})
                         .set_strings(keys::kStreamTentative, {"Pat", " denies", " denies", " pain"}));
  StreamBegin begun = begin_live_stream(*loaded.session, StreamOptions{});
  ASSERT_NE(begun.stream, nullptr) << begun.error.value_or("");
  LiveStream& stream = *begun.stream;
  const struct {
    bool changed;
    std::uint64_t received_ms, committed_ms;
    const char* committed;
    const char* tentative;
  } steps[] = {
      {true, 100, 0, "", "Pat"},
      {true, 200, 200, "Patient", " denies"},
      {false, 300, 200, "Patient", " denies"},
  };
  for (const auto& step : steps) {
    auto progress = stream.feed(frame_);
    ASSERT_TRUE(progress.ok()) << progress.error();
    EXPECT_EQ(progress->text_changed, step.changed) << step.received_ms;
    EXPECT_EQ(progress->input_received_ms, step.received_ms);
    EXPECT_EQ(progress->committed_audio_ms, step.committed_ms);
    EXPECT_EQ(progress->buffered_ms, step.received_ms - step.committed_ms);
    EXPECT_EQ(stream.text().committed, step.committed);
    EXPECT_EQ(stream.text().tentative, step.tentative);
  }
  ASSERT_TRUE(stream.finish().ok());
  // The finish decodes the rest (the script's last step) and commits it.
  const StreamText last = stream.text();
  EXPECT_EQ(last.committed + last.tentative, "Patient denies");
  EXPECT_TRUE(run_batch(*loaded.session, frame_, RunParams{}).ok());
}

// Each way a stream ends leaves the model free for a batch run and a new stream.
TEST_F(NativeLiveStream, EveryEndingGivesTheModelBack) {
  const struct {
    const char* name;
    test_support::GgufWriter model;
    void (*end)(std::unique_ptr<LiveStream>&);
  } cases[] = {
      {"cancel", live_model(), [](std::unique_ptr<LiveStream>& s) { s->cancel(); }},
      {"drop", live_model(), [](std::unique_ptr<LiveStream>& s) { s.reset(); }},
      {"failed finish", live_model().set_u32(keys::call_key("stream_finalize", keys::kCallStatus), 7),
       [](std::unique_ptr<LiveStream>& s) {
         auto last = s->finish();
         ASSERT_FALSE(last.ok());
         EXPECT_EQ(last.error(), "out of memory: stream finalize: out of memory (status 7)");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto loaded = load(c.model);
    StreamBegin begun = begin_live_stream(*loaded.session, StreamOptions{});
    ASSERT_NE(begun.stream, nullptr) << begun.error.value_or("");
    c.end(begun.stream);
    EXPECT_TRUE(run_batch(*loaded.session, frame_, RunParams{}).ok());
    begun.stream.reset();
    EXPECT_NE(begin_live_stream(*loaded.session, StreamOptions{}).stream, nullptr);
  }
}

// Without a stream, a failed begin says why and a model that does not stream says nothing.
TEST_F(NativeLiveStream, NoStreamIsAFailureOnlyWhenTheBeginFailed) {
  {
    auto loaded = load(live_model().set_bool(keys::kStreaming, false));
    StreamBegin begun = begin_live_stream(*loaded.session, StreamOptions{});
    EXPECT_EQ(begun.stream, nullptr);
    EXPECT_EQ(begun.error, std::nullopt);
  }
  auto loaded = load(live_model().set_i32(keys::call_key("stream_begin", keys::kCallStatus), 4));
  StreamBegin begun = begin_live_stream(*loaded.session, StreamOptions{});
  EXPECT_EQ(begun.stream, nullptr);
  ASSERT_TRUE(begun.error.has_value());
  EXPECT_NE(begun.error->find("stream begin"), std::string::npos) << *begun.error;
  EXPECT_TRUE(run_batch(*loaded.session, frame_, RunParams{}).ok());
}

}  // namespace
}  // namespace murmex::engines::native
