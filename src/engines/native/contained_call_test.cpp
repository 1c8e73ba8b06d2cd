#include "engines/native/contained_call.h"

#include <gtest/gtest.h>

#include "common/log.h"
#include "common/testing/log_capture.h"

#include "engines/native/native_stream.h"
#include "engines/testing/native_fixture.h"

namespace murmex::engines::native {
namespace {

namespace keys = test_support::standin_keys;
using test_support::scripted_model;
using Kind = TranscribeCppErrorKind;

test_support::GgufWriter crashing(std::string_view call, std::string_view kind = "exception") {
  return scripted_model()
      .set_bool(keys::kStreaming, true)
      .set_string(keys::kText, "recovered")
      .set_string(keys::call_key(call, keys::kCallCrash), kind)
      .set_u32(keys::call_key(call, keys::kCallCrashAt), 0);
}

class EngineCrash : public testing::NativeTest {
 protected:
  std::vector<float> audio_ = std::vector<float>(800, 0.0f);
};

// A failure that unwinds out of the library during a run comes back as an
// error; the model, its lock and its session stay usable.
TEST_F(EngineCrash, ACrashInsideARunIsContainedAsAnError) {
  auto loaded = load(crashing("run"));
  auto crashed = run_batch(*loaded.session, audio_, RunParams{});
  ASSERT_FALSE(crashed.ok());
  EXPECT_EQ(crashed.error().kind(), Kind::Crashed);
  EXPECT_EQ(crashed.error().display(), "native library crashed: run: stand-in crashed on demand in run");
  EXPECT_FALSE(loaded.model->lock().poisoned());

  auto next = run_batch(*loaded.session, audio_, RunParams{});
  ASSERT_TRUE(next.ok()) << next.error().display();
  EXPECT_EQ(next->full_text, "recovered");
}

TEST_F(EngineCrash, ACrashWhileLoadingEndsTheLoadWithAnError) {
  const auto path = write_model(crashing("load"));
  auto loaded = load_transcribe_model(library(), path, 1, 0);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().display(),
            "native library crashed: load " + path.string() + ": stand-in crashed on demand in load");
  auto session = load_transcribe_model(library(), write_model(crashing("session_init"), "s.gguf"), 1, 0);
  ASSERT_FALSE(session.ok());
  EXPECT_EQ(session.error().display(),
            "native library crashed: session init: stand-in crashed on demand in session_init");
}

TEST_F(EngineCrash, AStreamThatCrashedCanStillBeResetAndTheModelReused) {
  for (const char* call : {"stream_begin", "stream_feed", "stream_finalize"}) {
    auto loaded = load(crashing(call));
    auto stream = stream_begin(*loaded.session, RunParams{}, StreamExtension{});
    if (std::string_view(call) == "stream_begin") {
      ASSERT_FALSE(stream.ok());
      EXPECT_EQ(stream.error().kind(), Kind::Crashed);
    } else {
      ASSERT_TRUE(stream.ok()) << stream.error().display();
      auto outcome = std::string_view(call) == "stream_feed" ? stream_feed(*loaded.session, audio_)
                                                             : stream_finalize(*stream);
      ASSERT_FALSE(outcome.ok()) << call;
      EXPECT_EQ(outcome.error().kind(), Kind::Crashed);
      stream_reset(*stream);
    }
    EXPECT_TRUE(run_batch(*loaded.session, audio_, RunParams{}).ok()) << call;
    auto again = stream_begin(*loaded.session, RunParams{}, StreamExtension{});
    EXPECT_TRUE(again.ok()) << call;
  }
}

TEST_F(EngineCrash, ACrashDuringResetOrDropIsLoggedNotThrown) {
  log::ScopedCapture capture;
  auto loaded = load(crashing("stream_reset"));
  {
    auto stream = stream_begin(*loaded.session, RunParams{}, StreamExtension{});
    ASSERT_TRUE(stream.ok());
  }
  EXPECT_EQ(capture->find("native library crashed: stream reset: stand-in crashed on demand in stream_reset").size(),
            1u);
  // The model was given back all the same; what the library's stream is left
  // in after its reset crashed is the library's business.
  auto guard = loaded.model->lock();
  EXPECT_FALSE(loaded.model->stream_active(guard));
}

// A crash that ends the process (an abort inside the library) cannot be
// contained by anything inside the process: it takes the program down.
TEST_F(EngineCrash, AnAbortInsideTheLibraryEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto loaded = load(crashing("run", "abort"));
  EXPECT_DEATH((void)run_batch(*loaded.session, audio_, RunParams{}), "");
}

}  // namespace
}  // namespace murmex::engines::native
