#include "engines/onnx/parakeet.h"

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

ParakeetModel parakeet_fixture(std::string_view variant) {
  auto model = load_parakeet(fixture_path("parakeet/" + std::string(variant)));
  EXPECT_TRUE(model.ok()) << (model.ok() ? "" : model.error().message());
  return std::move(model).value();
}

float frame_time(int frame) { return static_cast<float>(frame) * 0.08f; }

std::vector<float> one_second() { return std::vector<float>(16000, 0.01f); }

TEST(Parakeet, TranscribesTheScriptedTextWithTimedSentences) {
  log::ScopedCapture capture;
  const ParakeetModel model = parakeet_fixture("base");
  EXPECT_EQ(model.vocab_size, 14u);
  EXPECT_EQ(model.blank_id, 13u);
  EXPECT_EQ(capture->find("Loaded vocabulary with 14 tokens, blank_idx=13").size(), 1u);
  EXPECT_TRUE(messages_at(*capture, log::Level::Warn).empty());  // both int8 files were there

  auto result = parakeet_transcribe_audio(model, one_second());
  ASSERT_TRUE(result.ok()) << result.error().message();
  // The last token is due at frame 14: a 1 s buffer reaches it only with its
  // 0.25 s of leading silence (16000 + 4000 samples make 15 frames of 80 ms).
  EXPECT_EQ(result->text, "Hello, world. See you soon!");
  ASSERT_TRUE(result->segments.has_value());
  const std::vector<TranscriptionSegment> expected{
      {frame_time(3), frame_time(9), "Hello, world."},
      {frame_time(9), frame_time(14) + 0.05f, "See you soon!"},
  };
  EXPECT_EQ(*result->segments, expected);

  // Without the padding the encoder has 12 frames, and the script cannot finish.
  auto rows = parakeet_transcribe(model, one_second(), 1, std::vector<std::int64_t>{16000});
  ASSERT_TRUE(rows.ok());
  EXPECT_EQ(rows->front().text, "Hello, world. See you");
  EXPECT_EQ(rows->front().token_times,
            (std::vector<float>{frame_time(3), frame_time(3), frame_time(5), frame_time(7), frame_time(9), frame_time(10)}));
  EXPECT_EQ(rows->front().token_texts.front(), " Hello");

  // The model is not changed by a transcription: the same again.
  auto again = parakeet_transcribe_audio(model, one_second());
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->text, result->text);
}

TEST(Parakeet, FallsBackToThePlainFiles) {
  log::ScopedCapture capture;
  const ParakeetModel model = parakeet_fixture("plain");
  EXPECT_EQ(messages_at(*capture, log::Level::Warn).size(), 2u);  // encoder and decoder
  auto result = parakeet_transcribe_audio(model, one_second());
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->text, "Hello, world. See you soon!");
}

TEST(Parakeet, DecodingRules) {
  // A lone space between two words is dropped; the space before b stays.
  auto lone = parakeet_transcribe_audio(parakeet_fixture("lone_space"), one_second());
  ASSERT_TRUE(lone.ok());
  EXPECT_EQ(lone->text, "a b");
  EXPECT_EQ(*lone->segments, (std::vector<TranscriptionSegment>{{frame_time(2), frame_time(2) + 0.05f, "a b"}}));

  // Nothing emitted: empty text and an empty (not absent) segment list.
  auto silent = parakeet_transcribe_audio(parakeet_fixture("silent"), one_second());
  ASSERT_TRUE(silent.ok());
  EXPECT_EQ(silent->text, "");
  ASSERT_TRUE(silent->segments.has_value());
  EXPECT_TRUE(silent->segments->empty());

  // Never a blank, two equal highest scores: the later id, ten times a frame,
  // until the frames run out.
  const ParakeetModel endless = parakeet_fixture("endless");
  auto rows = parakeet_transcribe(endless, std::vector<float>(20000, 0.0f), 1, std::vector<std::int64_t>{20000});
  ASSERT_TRUE(rows.ok());
  const ParakeetUtterance& u = rows->front();
  ASSERT_EQ(u.token_texts.size(), 150u);
  for (std::size_t i = 0; i < u.token_texts.size(); ++i) {
    EXPECT_EQ(u.token_texts[i], " so");
    EXPECT_EQ(u.token_times[i], frame_time(static_cast<int>(i / 10))) << i;
  }
}

TEST(Parakeet, LoadAndRunFailures) {
  auto no_blank = load_parakeet(fixture_path("parakeet/no_blank"));
  ASSERT_FALSE(no_blank.ok());
  EXPECT_EQ(no_blank.error().kind(), EngineError::Kind::Io);
  EXPECT_EQ(no_blank.error().message(), "Missing <blk> token in vocabulary");

  ScratchDir dir("parakeet");
  testing::copy_fixture_dir("parakeet/base", dir.path());
  fs::remove(dir / "nemo128.onnx");
  auto no_preprocessor = load_parakeet(dir.path());
  ASSERT_FALSE(no_preprocessor.ok());
  EXPECT_EQ(no_preprocessor.error().message(),
            "inference error: File at `" + (dir / "nemo128.onnx").string() + "` does not exist");
  testing::copy_fixture_dir("parakeet/base", dir.path());
  fs::remove(dir / "vocab.txt");
  auto no_vocab = load_parakeet(dir.path());
  ASSERT_FALSE(no_vocab.ok());
  EXPECT_EQ(no_vocab.error().kind(), EngineError::Kind::Io);

  struct Case {
    const char* variant;
    std::string message;
  };
  const Case cases[] = {
      {"no_state_output", "inference error: Missing output: output_states_2"},
      {"no_state_input", "inference error: Missing input: input_states_1"},
      {"dynamic_state", "config error: input_states_1 is declared as [2, -1, -1], expected fixed [layers, batch, size]"},
  };
  for (const Case& c : cases) {
    const ParakeetModel model = parakeet_fixture(c.variant);
    auto result = parakeet_transcribe_audio(model, one_second());
    ASSERT_FALSE(result.ok()) << c.variant;
    EXPECT_EQ(result.error().message(), c.message);
  }
}

TEST(Parakeet, ValidLengthPastTheFramesStopsAtTheFrames) {
  // The encoder claims 125 valid frames but produced 15: decoding reads the 15.
  auto result = parakeet_transcribe_audio(parakeet_fixture("long_lengths"), one_second());
  ASSERT_TRUE(result.ok()) << result.error().message();
  EXPECT_EQ(result->text, "Hello, world. See you soon!");
}

TEST(ParakeetText, SpacingRule) {
  struct Case {
    std::string joined, cleaned;
  };
  const Case cases[] = {
      {" Hello, world", "Hello, world"},  // leading space goes, none before the comma
      {" a  b", "a b"},                   // a space before another space goes
      {"  x", " x"},                      // only the very first character counts as the start
      {"end .", "end."},
      {"tail ", "tail"},
      {" \xC3\xA9t\xC3\xA9 \xD0\xB4\xD0\xB0", "\xC3\xA9t\xC3\xA9 \xD0\xB4\xD0\xB0"},  // letters beyond ASCII are word characters
      {"a\xE3\x80\x80" "b", "a b"},       // any Unicode whitespace before a word becomes one space
      {"x _y 3", "x _y 3"},               // underscore and digits are word characters
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(clean_token_spacing(c.joined), c.cleaned) << '"' << c.joined << '"';
}

TEST(ParakeetText, WordsAndSegments) {
  auto utterance = [](std::vector<std::string> texts, std::vector<float> times) {
    return ParakeetUtterance{"", std::move(times), std::move(texts)};
  };
  // " hi" at frame 3 and "." at frame 7: one word from 0.24 to 0.61 s, one segment.
  auto hi = parakeet_result(utterance({" hi", "."}, {frame_time(3), frame_time(7)}));
  EXPECT_EQ(*hi.segments, (std::vector<TranscriptionSegment>{{frame_time(3), frame_time(7) + 0.05f, "hi."}}));

  // Good|bye|.| See| you: three words, two segments.
  const std::vector<float> times{0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
  auto bye = parakeet_result(utterance({" Good", "bye", ".", " See", " you"}, times));
  EXPECT_EQ(*bye.segments, (std::vector<TranscriptionSegment>{{0.1f, 0.4f, "Goodbye."}, {0.4f, 0.5f + 0.05f, "See you"}}));

  std::vector<TimedToken> tokens{{" Good", 0.1f, 0.2f, false}, {"bye", 0.2f, 0.3f, false},
                                 {" ", 0.3f, 0.4f, true},       {kMarker + "x", 0.4f, 0.5f, false}};
  const std::vector<ParakeetWord> words = group_tokens_into_words(tokens);
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0].text, "Goodbye");
  EXPECT_EQ(words[0].tokens.size(), 2u);
  EXPECT_EQ(words[1].text, "x");

  // One marker or space is dropped per token, and a lone marker is a whole text.
  const std::vector<TimedToken> run{{kMarker + kMarker + "a", 0, 1, false}, {"  b", 1, 2, false}, {kMarker, 2, 3, false}};
  const ParakeetWord merged = merge_tokens_into_word(run);
  EXPECT_EQ(merged.text, "\xE2\x96\x81" "a b");
  EXPECT_EQ(merged.start, 0.0f);
  EXPECT_EQ(merged.end, 3.0f);

  // No word ends a sentence: the words still form one segment.
  auto open = parakeet_result(utterance({" and", " so"}, {1.0f, 2.0f}));
  EXPECT_EQ(*open.segments, (std::vector<TranscriptionSegment>{{1.0f, 2.05f, "and so"}}));
}

}  // namespace
}  // namespace murmex::engines
