#include "engines/onnx/sense_voice.h"

#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "common/testing/test_files.h"
#include "engines/testing/engine_fixtures.h"
#include "engines/testing/word_marker.h"

namespace murmex::engines {
namespace {

namespace fs = std::filesystem;
using murmex::test_support::ScratchDir;
using testing::fixture_path;
using testing::messages_at;

using testing::kMarker;

SenseVoiceModel sense_voice_fixture(std::string_view variant) {
  auto model = load_sense_voice(fixture_path("sense_voice/" + std::string(variant)));
  EXPECT_TRUE(model.ok()) << (model.ok() ? "" : model.error().message());
  return std::move(model).value();
}

// The five scripted words, said in order by their tones.
std::vector<float> five_words(std::string_view variant) {
  std::vector<double> frequencies;
  for (const testing::Tone& tone : testing::read_tones(fixture_path("sense_voice/" + std::string(variant))))
    frequencies.push_back(tone.frequency);
  return testing::tone_speech(frequencies, 200, 150);
}

TEST(SenseVoice, TranscribesWithLanguageAndNormalisation) {
  log::ScopedCapture capture;
  const SenseVoiceModel model = sense_voice_fixture("base");
  EXPECT_EQ(capture->find("Model metadata: vocab_size=" + std::to_string(model.vocab_size) +
                          ", lfr_window_size=7, lfr_window_shift=6, is_nano=false")
                .size(),
            1u);
  EXPECT_EQ(capture->find("Model inputs: [\"x\", \"x_length\", \"language\", \"text_norm\"]").size(), 1u);
  // Absent keys take their defaults: blank 0 and the built-in language table.
  EXPECT_EQ(model.blank_id, 0);
  EXPECT_EQ(model.language_ids.size(), 6u);
  EXPECT_EQ(model.neg_mean.size(), 560u);

  const std::vector<float> speech = five_words("base");
  struct Case {
    std::string language;
    bool itn;
    std::string text;
  };
  const Case cases[] = {
      {"en", true, "Take two tablets daily."},
      {"en", false, "take two tablets daily period"},  // text_norm carries without_itn (15)
      {"auto", true, "Take two tablets daily."},
      {"", true, "Take two tablets daily."},            // no language: query id 0
      {"zh", true, "服用两片每天。"},
  };
  for (const Case& c : cases) {
    auto result = sense_voice_transcribe(model, speech, c.language, c.itn);
    ASSERT_TRUE(result.ok()) << result.error().message();
    EXPECT_EQ(result->text, c.text) << c.language << ' ' << c.itn;
  }

  // One segment per word token, with the vocabulary's own text; times count
  // from the first feature frame in steps of 60 ms and follow the tones.
  auto result = sense_voice_transcribe(model, speech, "en", true);
  ASSERT_TRUE(result.ok());
  ASSERT_TRUE(result->segments.has_value());
  const std::vector<TranscriptionSegment>& segments = *result->segments;
  ASSERT_EQ(segments.size(), 5u);
  EXPECT_EQ(segments[0].text, kMarker + "Take");
  EXPECT_EQ(segments[4].text, ".");
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const float tone_start = 0.1f + 0.35f * static_cast<float>(i);
    EXPECT_GE(segments[i].start, tone_start - 0.1f) << i;
    EXPECT_LE(segments[i].start, tone_start + 0.1f) << i;
    const float steps = segments[i].start / 0.06f;
    EXPECT_NEAR(steps, std::round(steps), 1e-3) << i;
    if (i + 1 < segments.size()) {
      EXPECT_EQ(segments[i].end, segments[i + 1].start);
    }
  }
  EXPECT_FLOAT_EQ(segments[4].end, segments[4].start + 0.06f);
}

TEST(SenseVoice, LanguageTableFromMetadata) {
  const SenseVoiceModel model = sense_voice_fixture("only_en");
  EXPECT_EQ(model.language_ids.size(), 1u);
  const std::vector<float> speech = five_words("only_en");
  auto en = sense_voice_transcribe(model, speech, "en", true);
  ASSERT_TRUE(en.ok());
  EXPECT_EQ(en->text, "Take two tablets daily.");
  for (const char* language : {"auto", "fr"}) {
    auto unknown = sense_voice_transcribe(model, speech, language, true);
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().message(), std::string("config error: Unknown language: ") + language);
  }
}

TEST(SenseVoice, ShortAudioRunsNothing) {
  const SenseVoiceModel model = sense_voice_fixture("base");
  const auto before = run_time_on_this_thread();
  auto empty = sense_voice_transcribe(model, std::vector<float>(1359, 0.1f), "en", true);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->text, "");
  EXPECT_FALSE(empty->segments.has_value());
  EXPECT_EQ(run_time_on_this_thread(), before);

  log::ScopedCapture capture;
  auto one_row = sense_voice_transcribe(model, std::vector<float>(1360, 0.0f), "en", true);
  ASSERT_TRUE(one_row.ok());
  EXPECT_GT(run_time_on_this_thread(), before);
  EXPECT_EQ(capture->find("FBANK features: [7, 80]").size(), 1u);
  EXPECT_EQ(capture->find("After LFR: [1, 560]").size(), 1u);
  // Silence: only the four tags, which are skipped.
  EXPECT_EQ(one_row->text, "");
  EXPECT_FALSE(one_row->segments.has_value());
}

TEST(SenseVoice, NanoModel) {
  log::ScopedCapture capture;
  const SenseVoiceModel model = sense_voice_fixture("nano");
  EXPECT_TRUE(model.is_nano);
  EXPECT_EQ(capture->find("FunASR Nano model detected, applying base64 decode to tokens").size(), 1u);
  EXPECT_TRUE(model.language_ids.empty());
  EXPECT_TRUE(model.neg_mean.empty());  // never read, so never applied
  EXPECT_EQ(model.tokens.at(0), "<unk>");
  EXPECT_EQ(model.tokens.at(static_cast<std::int64_t>(model.tokens.size() - 1)), "aGk");  // not canonical base64

  // One input, no tags to skip, frames counted from 0; a language is not looked up.
  auto result = sense_voice_transcribe(model, five_words("nano"), "fr", false);
  ASSERT_TRUE(result.ok()) << result.error().message();
  EXPECT_EQ(result->text, "Take two tablets daily.");
  ASSERT_TRUE(result->segments.has_value());
  EXPECT_NEAR(result->segments->front().start, 0.1f, 0.1f);
}

TEST(SenseVoice, LoadFailures) {
  struct Case {
    const char* variant;
    std::string message;
  };
  const Case cases[] = {
      {"no_vocab_size", "config error: Missing required metadata key: vocab_size"},
      {"bad_shift", "config error: failed to parse 'lfr_window_shift': invalid digit found in string"},
      {"zero_shift", "config error: lfr_window_shift is 0, expected 1 to 32"},
      {"bad_floats", "config error: failed to parse floats in 'inv_stddev': cannot parse float from empty string"},
      {"short_cmvn", "config error: neg_mean and inv_stddev hold 3 and 3 values, expected at least 560"},
  };
  for (const Case& c : cases) {
    auto model = load_sense_voice(fixture_path(std::string("sense_voice/") + c.variant));
    ASSERT_FALSE(model.ok()) << c.variant;
    EXPECT_EQ(model.error().message(), c.message);
  }

  ScratchDir dir("sense_voice");
  testing::copy_fixture_dir("sense_voice/base", dir.path());
  fs::remove(dir / "tokens.txt");
  auto no_tokens = load_sense_voice(dir.path());
  ASSERT_FALSE(no_tokens.ok());
  EXPECT_EQ(no_tokens.error().message(), "model not found: " + (dir / "tokens.txt").string());
  fs::remove(dir / "model.int8.onnx");
  auto no_model = load_sense_voice(dir.path());
  ASSERT_FALSE(no_model.ok());
  EXPECT_EQ(no_model.error().message(), "model not found: " + (dir / "model.onnx").string());

  // Only the plain file: loaded after the fallback warning.
  log::ScopedCapture capture;
  const SenseVoiceModel plain = sense_voice_fixture("plain");
  EXPECT_EQ(messages_at(*capture, log::Level::Warn).size(), 1u);
}

TEST(SenseVoice, LogitsWithoutQueryFrames) {
  const SenseVoiceModel model = sense_voice_fixture("no_query_frames");
  auto result = sense_voice_transcribe(model, std::vector<float>(16000, 0.0f), "en", true);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(), "inference error: logits have 16 frames, expected at least 20");
}

TEST(SenseVoiceText, TagsSkippedAndTokensTimed) {
  const TokenMap tokens{{1, "<|en|>"}, {2, "<|NEUTRAL|>"}, {3, "<|Speech|>"}, {4, "<|withitn|>"},
                        {5, kMarker + "hello"}, {6, kMarker + "world"}, {7, kMarker + "it"}, {8, kMarker + "'s"}};
  CtcResult decoded{{1, 2, 3, 4, 5, 6}, {0, 1, 2, 3, 7, 9}};
  const TranscriptionResult hello = sense_voice_text(decoded, tokens, 4, 6);
  EXPECT_EQ(hello.text, "hello world");
  ASSERT_TRUE(hello.segments.has_value());
  const std::vector<TranscriptionSegment> expected{{3 * 0.06f, 5 * 0.06f, kMarker + "hello"},
                                                   {5 * 0.06f, 5 * 0.06f + 0.06f, kMarker + "world"}};
  EXPECT_EQ(*hello.segments, expected);

  const TranscriptionResult tags_only = sense_voice_text(CtcResult{{1, 2, 3, 4}, {0, 1, 2, 3}}, tokens, 4, 6);
  EXPECT_EQ(tags_only.text, "");
  EXPECT_FALSE(tags_only.segments.has_value());

  // Apostrophes join; an id not in the map is an empty piece with its own segment.
  const TranscriptionResult its = sense_voice_text(CtcResult{{7, 8, 99}, {0, 1, 2}}, tokens, 0, 6);
  EXPECT_EQ(its.text, "it's");
  EXPECT_EQ(its.segments->size(), 3u);
  EXPECT_EQ(its.segments->back().text, "");
}

TEST(SenseVoiceMetadata, ParsesIntegersAndFloatLists) {
  EXPECT_EQ(*parse_metadata_i32("lfr_window_size", "+7"), 7);
  EXPECT_EQ(*parse_metadata_i32("blank_id", "-1"), -1);
  struct Bad {
    std::string value, message;
  };
  const Bad bad_integers[] = {
      {"", "config error: failed to parse 'k': cannot parse integer from empty string"},
      {" 7", "config error: failed to parse 'k': invalid digit found in string"},
      {"2147483648", "config error: failed to parse 'k': number too large to fit in target type"},
      {"-2147483649", "config error: failed to parse 'k': number too small to fit in target type"},
  };
  for (const Bad& b : bad_integers) EXPECT_EQ(parse_metadata_i32("k", b.value).error().message(), b.message);

  EXPECT_EQ(*parse_metadata_floats("neg_mean", "1.5, -2,3e-1"), (std::vector<float>{1.5f, -2.0f, 0.3f}));
  EXPECT_EQ(parse_metadata_floats("neg_mean", " inf ,NaN")->size(), 2u);
  const Bad bad_floats[] = {
      {"", "config error: failed to parse floats in 'k': cannot parse float from empty string"},
      {"1,", "config error: failed to parse floats in 'k': cannot parse float from empty string"},
      {"1;2", "config error: failed to parse floats in 'k': invalid float literal"},
  };
  for (const Bad& b : bad_floats) EXPECT_EQ(parse_metadata_floats("k", b.value).error().message(), b.message);
}

TEST(SenseVoiceTokens, Base64DecodesOnlyCanonicalUtf8) {
  TokenMap tokens{{0, "aGVsbG8="},   // "hello"
                  {1, "4paBd29ybGQ="},  // U+2581 "world"
                  {2, "aGVsbG8"},    // padding missing
                  {3, "aGVsbG9="},   // trailing bits not zero
                  {4, "/w=="},       // the byte FF: not UTF-8
                  {5, "<unk>"},
                  {6, ""}};
  decode_base64_tokens(tokens);
  const TokenMap expected{{0, "hello"}, {1, kMarker + "world"}, {2, "aGVsbG8"}, {3, "aGVsbG9="},
                          {4, "/w=="},  {5, "<unk>"},           {6, ""}};
  EXPECT_EQ(tokens, expected);
}

}  // namespace
}  // namespace murmex::engines
