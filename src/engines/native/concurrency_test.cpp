// Batch runs and live streams from two threads on one model, with the
// library logging from threads of its own meanwhile: the model lock keeps
// their calls from ever overlapping inside the library.
#include <atomic>

#include <gtest/gtest.h>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "common/thread.h"
#include "engines/native/native_stream.h"
#include "engines/testing/native_fixture.h"

namespace murmex::engines::native {
namespace {

namespace keys = test_support::standin_keys;

class NativeConcurrency : public testing::NativeTest {};

TEST_F(NativeConcurrency, RunsAndStreamsNeverOverlapInsideTheLibrary) {
  log::ScopedCapture capture;
  auto loaded = load(test_support::scripted_model()
                         .set_bool(keys::kStreaming, true)
                         .set_string(keys::kText, "batch")
                         .set_strings(keys::kStreamTentative, {"a", "b"})
                         .set_u32(keys::call_key("run", keys::kCallDelayMs), 1)
                         .set_u32s(keys::call_key("run", keys::kCallLogLevels), {1, 4})
                         .set_strings(keys::call_key("run", keys::kCallLogTexts), {"run \xff", "detail\n"})
                         .set_bool(keys::call_key("run", keys::kCallLogThread), true)
                         .set_u32(keys::call_key("stream_feed", keys::kCallDelayMs), 1));
  const std::vector<float> audio(1600, 0.0f);
  constexpr int kRounds = 40;
  std::atomic<int> runs_ok{0}, runs_busy{0}, streams_ok{0}, streams_busy{0};
  std::atomic<int> other_errors{0};

  auto batch = spawn_named("test-batch", [&] {
    for (int i = 0; i < kRounds; ++i) {
      auto result = run_batch(*loaded.session, audio, RunParams{});
      if (result.ok()) {
        ++runs_ok;
      } else if (result.error().kind() == TranscribeCppErrorKind::Busy) {
        ++runs_busy;
      } else {
        ++other_errors;
      }
    }
  });
  auto live = spawn_named("test-live", [&] {
    for (int i = 0; i < kRounds; ++i) {
      auto stream = stream_begin(*loaded.session, RunParams{}, StreamExtension{});
      if (!stream.ok()) {
        (stream.error().kind() == TranscribeCppErrorKind::Busy ? streams_busy : other_errors)++;
        continue;
      }
      ++streams_ok;
      for (int f = 0; f < 3; ++f) {
        if (!stream_feed(*loaded.session, audio).ok()) ++other_errors;
        (void)stream_get_text(*loaded.session);
      }
      if (!stream_finalize(*stream).ok()) ++other_errors;
    }
  });
  ASSERT_TRUE(batch.ok());
  ASSERT_TRUE(live.ok());
  ASSERT_TRUE(batch->join().ok());
  ASSERT_TRUE(live->join().ok());

  EXPECT_EQ(other_errors.load(), 0);
  EXPECT_EQ(runs_ok + runs_busy, kRounds);
  EXPECT_EQ(streams_ok.load(), kRounds);  // a run never blocks a begin for long, and never refuses it
  EXPECT_TRUE(capture->find("stand-in: overlapping calls on one model").empty());
  EXPECT_EQ(capture->find("run \xEF\xBF\xBD").size(), static_cast<std::size_t>(runs_ok + runs_busy - runs_busy));
}

}  // namespace
}  // namespace murmex::engines::native
