#include "engines/onnx/gigaam.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "common/testing/test_files.h"
#include "common/utf8_path.h"
#include "engines/testing/engine_fixtures.h"

namespace murmex::engines {
namespace {

namespace fs = std::filesystem;
using murmex::test_support::ScratchDir;
using testing::fixture_path;
using testing::messages_at;

// The frequency that says `letter` to the fixture model in `dir`.
class ToneVoice {
 public:
  ToneVoice(const GigaAMModel& model, const fs::path& dir) : model_(model), tones_(testing::read_tones(dir)) {}

  std::vector<float> say(const std::vector<std::string>& letters, int tone_ms = 120, int gap_ms = 80) const {
    std::vector<double> frequencies;
    for (const std::string& letter : letters) frequencies.push_back(frequency(letter));
    return testing::tone_speech(frequencies, tone_ms, gap_ms);
  }

  double frequency(const std::string& letter) const {
    const auto id = std::find(model_.vocab.begin(), model_.vocab.end(), letter) - model_.vocab.begin();
    for (const testing::Tone& tone : tones_)
      if (tone.token == id) return tone.frequency;
    ADD_FAILURE() << "no tone for " << letter;
    return 0.0;
  }

 private:
  const GigaAMModel& model_;
  std::vector<testing::Tone> tones_;
};

const std::vector<std::string> kPrivetMir{"п", "р", "и", "в", "е", "т", " ", "м", "и", "р"};

GigaAMModel gigaam_fixture(std::string_view variant) {
  auto model = load_gigaam(fixture_path("gigaam/" + std::string(variant)));
  EXPECT_TRUE(model.ok()) << (model.ok() ? "" : model.error().message());
  return std::move(model).value();
}

TEST(GigaAM, TranscribesSpokenLetters) {
  log::ScopedCapture capture;
  const GigaAMModel model = gigaam_fixture("base");
  const fs::path model_path = fixture_path("gigaam/base") / "model.int8.onnx";
  EXPECT_EQ(capture->find("Loading GigaAM model from " + utf8_path(model_path) + "...").size(), 1u);
  EXPECT_EQ(capture->find("Loaded vocabulary with 34 tokens, blank_idx=33").size(), 1u);
  EXPECT_EQ(model.vocab[0], " ");  // the word marker as a space

  const ToneVoice voice(model, fixture_path("gigaam/base"));
  auto result = gigaam_transcribe(model, voice.say(kPrivetMir));
  ASSERT_TRUE(result.ok()) << result.error().message();
  EXPECT_EQ(result->text, "привет мир");
  EXPECT_FALSE(result->segments.has_value());

  // A letter held over many frames counts once; said twice with a pause between, twice.
  auto held = gigaam_transcribe(model, voice.say({"а"}, 400, 80));
  ASSERT_TRUE(held.ok());
  EXPECT_EQ(held->text, "а");
  auto twice = gigaam_transcribe(model, voice.say({"а", "а"}));
  ASSERT_TRUE(twice.ok());
  EXPECT_EQ(twice->text, "аа");
}

TEST(GigaAM, ShortBuffersAndFeatureShapes) {
  const GigaAMModel model = gigaam_fixture("base");
  const ToneVoice voice(model, fixture_path("gigaam/base"));
  const std::vector<float> tone = testing::tone_speech({voice.frequency("о")}, 100, 0, 0);

  // Less than one window: the empty text, and the model is not run.
  const auto before = run_time_on_this_thread();
  auto short_result = gigaam_transcribe(model, std::span(tone).first(319));
  ASSERT_TRUE(short_result.ok());
  EXPECT_EQ(short_result->text, "");
  EXPECT_EQ(run_time_on_this_thread(), before);

  // One window: one frame, and "feature_lengths" says 1 (the fixture blanks
  // everything when the length disagrees with the frames).
  log::ScopedCapture capture;
  auto one_frame = gigaam_transcribe(model, std::span(tone).first(320));
  ASSERT_TRUE(one_frame.ok());
  EXPECT_EQ(one_frame->text, "о");
  EXPECT_EQ(capture->find("Mel spectrogram shape: [1, 64]").size(), 1u);

  capture->clear();
  auto second = gigaam_transcribe(model, std::vector<float>(16000, 0.0f));
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->text, "");
  EXPECT_EQ(capture->find("Mel spectrogram shape: [99, 64]").size(), 1u);
  EXPECT_EQ(capture->find("Log probs shape: [1, 25, 34]").size(), 1u);  // every 4th of 99 frames
}

TEST(GigaAM, VocabularyWithoutBlankAndPlainModelFile) {
  const GigaAMModel no_blank = gigaam_fixture("no_blank");
  EXPECT_EQ(no_blank.blank_id, 34u);  // the entry count, the model's 35th column
  auto text = gigaam_transcribe(no_blank, ToneVoice(no_blank, fixture_path("gigaam/no_blank")).say(kPrivetMir));
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(text->text, "привет мир");

  log::ScopedCapture capture;
  const GigaAMModel plain = gigaam_fixture("plain");
  EXPECT_EQ(messages_at(*capture, log::Level::Warn).size(), 1u);
  EXPECT_EQ(plain.blank_id, 33u);
}

TEST(GigaAM, Failures) {
  ScratchDir dir("gigaam");
  testing::copy_fixture_dir("gigaam/base", dir.path());
  fs::remove(dir / "vocab.txt");
  log::ScopedCapture capture;
  auto no_vocab = load_gigaam(dir.path());
  ASSERT_FALSE(no_vocab.ok());
  EXPECT_EQ(no_vocab.error().message(), "model not found: " + (dir / "vocab.txt").string());
  EXPECT_TRUE(capture->find("Model input: name=features, type=tensor(float)[batch, 64, frames]").empty());

  fs::remove(dir / "model.int8.onnx");
  auto no_model = load_gigaam(dir.path());
  ASSERT_FALSE(no_model.ok());
  EXPECT_EQ(no_model.error().kind(), EngineError::Kind::ModelNotFound);
  EXPECT_EQ(no_model.error().path(), dir / "model.onnx");  // the graph is checked first

  const GigaAMModel flat = gigaam_fixture("flat_output");
  auto wrong_rank = gigaam_transcribe(flat, std::vector<float>(4000, 0.0f));
  ASSERT_FALSE(wrong_rank.ok());
  EXPECT_EQ(wrong_rank.error().message(), "inference error: ShapeError/IncompatibleShape: incompatible shapes");
}

}  // namespace
}  // namespace murmex::engines
