#include "engines/native/native_run.h"

#include <cstring>
#include <future>
#include <limits>

#include <gtest/gtest.h>

#include "engines/native/backends.h"
#include "engines/native/native_stream.h"
#include "engines/testing/native_fixture.h"

namespace murmex::engines::native {
namespace {

namespace keys = test_support::standin_keys;
using test_support::scripted_model;
using Kind = TranscribeCppErrorKind;

// The stand-in's numeric blocks: little-endian 64-bit integers.
std::int64_t i64_at(const std::uint8_t* bytes, std::size_t offset) {
  std::int64_t v;
  std::memcpy(&v, bytes + offset, sizeof v);
  return v;
}

class BatchRun : public testing::NativeTest {
 protected:
  std::vector<float> audio_ = std::vector<float>(1600, 0.25f);
};

TEST_F(BatchRun, CopiesTextSegmentsWordsTokensAndTimings) {
  auto model = scripted_model("whisper");
  model.set_string(keys::kText, "Hello world \xff")
      .set_string(keys::kDetectedLanguage, "en")
      .set_u32(keys::kTimestampKind, 2)
      .set_strings(keys::kSegments, {"Hello world", std::string(keys::kNullText)})
      .set_i64s(keys::kSegmentMs, {0, 900, 900, 1000})
      .set_strings(keys::kWords, {"Hello", "world"})
      .set_i64s(keys::kWordMs, {0, 400, 450, 900})
      .set_f32s(keys::kWordP, {0.9f, 0.75f})
      .set_strings(keys::kTokens, {"Hel", "lo", " world"})
      .set_u32s(keys::kTokenIds, {101, 102, 103})
      .set_f32s(keys::kTokenP, {0.5f, 0.25f, 0.125f})
      .set_i64s(keys::kTokenMs, {0, 200, 200, 400, 450, 900})
      .set_f32s(keys::kTimings, {12.5f, 3.0f, 0.5f, 7.0f});
  auto loaded = load(model);
  auto result = run_batch(*loaded.session, audio_, RunParams{});
  ASSERT_TRUE(result.ok()) << result.error().display();
  EXPECT_EQ(result->full_text, "Hello world \xEF\xBF\xBD");
  EXPECT_EQ(result->detected_language, "en");
  EXPECT_EQ(result->timestamp_kind, 2u);

  ASSERT_EQ(result->segments.size(), 2u);
  EXPECT_EQ(result->segments[0].text, "Hello world");
  EXPECT_EQ(i64_at(result->segments[0].numbers.data(), 8), 900);
  EXPECT_EQ(result->segments[1].text, "");
  EXPECT_EQ(i64_at(result->segments[1].numbers.data(), 0), 900);
  EXPECT_EQ(i64_at(result->segments[1].numbers.data(), 16), 1);

  ASSERT_EQ(result->words.size(), 2u);
  EXPECT_EQ(result->words[1].text, "world");
  EXPECT_EQ(i64_at(result->words[1].numbers_a.data(), 0), 450);
  float p;
  std::memcpy(&p, result->words[1].numbers_b.data(), sizeof p);
  EXPECT_EQ(p, 0.75f);
  EXPECT_EQ(result->words[1].value, 1u);

  ASSERT_EQ(result->tokens.size(), 3u);
  EXPECT_EQ(result->tokens[2].text, " world");
  EXPECT_EQ(result->tokens[2].id, 103u);
  EXPECT_EQ(result->tokens[2].value, 0.125f);
  EXPECT_EQ(i64_at(result->tokens[2].numbers_a.data(), 8), 900);
  EXPECT_EQ(i64_at(result->tokens[2].numbers_b.data(), 0), 2);

  float timings[4];
  std::memcpy(timings, result->timings.data(), sizeof timings);
  EXPECT_EQ(timings[0], 12.5f);
  EXPECT_EQ(timings[3], 7.0f);
}

TEST_F(BatchRun, MissingAndOutOfRangeValuesReadAsEmpty) {
  auto model = scripted_model();
  model.set_string(keys::kDetectedLanguage, "")
      .set_u32(keys::kTimestampKind, 9)
      .set_strings(keys::kSegments, {"one", "two"})
      .set_i32(keys::kSegmentCount, 4)   // more than the library can fill
      .set_strings(keys::kWords, {"w"})
      .set_i32(keys::kWordCount, -3);
  auto loaded = load(model);
  auto result = run_batch(*loaded.session, audio_, RunParams{});
  ASSERT_TRUE(result.ok()) << result.error().display();
  EXPECT_EQ(result->full_text, "");  // the library gave no text at all
  EXPECT_EQ(result->detected_language, std::nullopt);
  EXPECT_EQ(result->timestamp_kind, 0u);
  ASSERT_EQ(result->segments.size(), 4u);
  EXPECT_EQ(result->segments[1].text, "two");
  // Entries the library did not fill keep what the init call left.
  EXPECT_EQ(result->segments[3].text, "");
  EXPECT_EQ(result->segments[3].numbers, (std::array<std::uint8_t, 32>{}));
  EXPECT_TRUE(result->words.empty());
  EXPECT_TRUE(result->tokens.empty());
}

TEST_F(BatchRun, AnAbsurdCountIsCutAtTheListLimit) {
  auto loaded = load(scripted_model().set_strings(keys::kTokens, {"t"}).set_i32(keys::kTokenCount, 2147483647));
  auto result = run_batch(*loaded.session, audio_, RunParams{});
  ASSERT_TRUE(result.ok()) << result.error().display();
  EXPECT_EQ(result->tokens.size(), kMaxNativeListLength);
  EXPECT_EQ(result->tokens[0].text, "t");
}

TEST_F(BatchRun, RunParametersReachTheLibraryAsItsRecord) {
  auto loaded = load(scripted_model("whisper")
                         .set_bool(keys::kEcho, true)
                         .set_bool(keys::kTranslate, true)
                         .set_strings(keys::kLanguages, {"de", "en"}));
  const std::string fixed = " v12=1 v16=0 v20=0";
  const struct {
    RunParams params;
    std::string echo;
  } cases[] = {
      {RunParams{},
       "task=0" + fixed + " language=<null> target=<null> b40=0 whisper=no prompt=- v56=4294967295 samples=1600"},
      {RunParams{"de", "en", Task::Translate, std::nullopt},
       "task=1" + fixed + " language=de target=en b40=0 whisper=no prompt=- v56=4294967295 samples=1600"},
      {RunParams{"en", std::nullopt, Task::Transcribe, WhisperRunOptions{"Metoprolol, Dr. Ng"}},
       "task=0" + fixed +
           " language=en target=<null> b40=0 whisper=yes prompt=Metoprolol, Dr. Ng v56=4294967295 samples=1600"},
      {RunParams{std::nullopt, std::nullopt, Task::Transcribe, WhisperRunOptions{}},
       "task=0" + fixed + " language=<null> target=<null> b40=0 whisper=yes prompt=<null> v56=4294967295 samples=1600"},
  };
  for (const auto& c : cases) {
    auto result = run_batch(*loaded.session, audio_, c.params);
    ASSERT_TRUE(result.ok()) << result.error().display();
    EXPECT_EQ(result->full_text, c.echo);
  }
  // An empty recording still hands the library a pointer it may read.
  auto empty = run_batch(*loaded.session, std::span<const float>(), RunParams{});
  ASSERT_TRUE(empty.ok()) << empty.error().display();
  EXPECT_NE(empty->full_text.find("samples=0"), std::string::npos);
}

TEST_F(BatchRun, TextsWithANulByteAreRefusedBeforeTheCall) {
  auto loaded = load(scripted_model("whisper").set_u32(keys::call_key("run", keys::kCallStatus), 4));
  const std::string nul("e\0n", 3);
  const RunParams cases[] = {
      {nul, std::nullopt, Task::Transcribe, std::nullopt},
      {std::nullopt, nul, Task::Translate, std::nullopt},
      {std::nullopt, std::nullopt, Task::Transcribe, WhisperRunOptions{nul}},
  };
  for (const auto& params : cases) {
    // The scripted status would fail the run had it reached the library.
    auto result = run_batch(*loaded.session, audio_, params);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().display(),
              "string contains an interior NUL byte: nul byte found in provided data at position: 1");
  }
}

TEST_F(BatchRun, FailedRunsKeepWhatTheyMustAndTheModelStaysUsable) {
  auto loaded = load(scripted_model()
                         .set_string(keys::kText, "partial words")
                         .set_i32s(keys::call_key("run", keys::kCallStatus), {18, 13, 10, 25, 0}));
  auto truncated = run_batch(*loaded.session, audio_, RunParams{});
  ASSERT_FALSE(truncated.ok());
  EXPECT_EQ(truncated.error().display(), "output truncated before end-of-stream: run: output truncated (status 18)");
  ASSERT_NE(truncated.error().partial_result(), nullptr);
  EXPECT_EQ(truncated.error().partial_result()->full_text, "partial words");

  auto aborted = run_batch(*loaded.session, audio_, RunParams{});
  ASSERT_FALSE(aborted.ok());
  EXPECT_EQ(aborted.error().kind(), Kind::Aborted);
  ASSERT_NE(aborted.error().partial_result(), nullptr);
  EXPECT_EQ(aborted.error().partial_result()->full_text, "partial words");

  auto refused = run_batch(*loaded.session, audio_, RunParams{});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().display(), "unsupported request: run: unsupported language (status 10)");
  EXPECT_EQ(refused.error().partial_result(), nullptr);

  auto unknown = run_batch(*loaded.session, audio_, RunParams{});
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().display(), "run: status 25 (status 25)");

  auto fine = run_batch(*loaded.session, audio_, RunParams{});
  ASSERT_TRUE(fine.ok()) << fine.error().display();
  EXPECT_EQ(fine->full_text, "partial words");
}

TEST(SampleCount, TheLibraryTakesAtMostInt32Max) {
  const struct {
    std::size_t count;
    bool fits;
  } cases[] = {{0, true}, {2147483647, true}, {2147483648, false}, {std::numeric_limits<std::size_t>::max(), false}};
  for (const auto& c : cases) {
    auto n = native_sample_count(c.count);
    ASSERT_EQ(n.ok(), c.fits) << c.count;
    if (c.fits) {
      EXPECT_EQ(static_cast<std::size_t>(*n), c.count);
    } else {
      EXPECT_EQ(n.error().display(), "invalid argument: length " + std::to_string(c.count) + " exceeds i32::MAX");
    }
  }
}

TEST_F(BatchRun, TooLongARecordingIsRefusedWithoutTakingTheModelLock) {
  auto loaded = load(scripted_model().set_bool(keys::kStreaming, true));
  // Never read: the length check comes first. The span only claims the length.
  const std::span<const float> huge(audio_.data(), std::size_t{1} << 31);
  std::optional<PoisonMutex::Guard> guard(loaded.model->lock());
  auto run = std::async(std::launch::async, [&] { return run_batch(*loaded.session, huge, RunParams{}); });
  auto feed = std::async(std::launch::async, [&] { return stream_feed(*loaded.session, huge); });
  // Had either call waited for the lock held here, it would not be ready
  // (the wait is only a safety net; both answer at once).
  const bool run_ready = run.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  const bool feed_ready = feed.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  guard.reset();
  ASSERT_TRUE(run_ready);
  ASSERT_TRUE(feed_ready);
  auto ran = run.get();
  ASSERT_FALSE(ran.ok());
  EXPECT_EQ(ran.error().display(), "invalid argument: length 2147483648 exceeds i32::MAX");
  auto fed = feed.get();
  ASSERT_FALSE(fed.ok());
  EXPECT_EQ(fed.error().display(), "invalid argument: length 2147483648 exceeds i32::MAX");
}

}  // namespace
}  // namespace murmex::engines::native
