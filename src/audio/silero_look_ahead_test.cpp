// Scoring a backlog ahead (the model's front batched, then its recurrent tail
// frame by frame) against the whole model run frame by frame, on a real
// recording through the real model: the same probabilities to float rounding,
// the same decisions and the same speech segments.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "audio/silero_vad.h"
#include "audio/vad.h"
#include "audio/wav_reader.h"
#include "common/testing/test_files.h"

namespace murmex::audio {
namespace {

namespace fs = std::filesystem;

fs::path look_ahead_model() { return murmex::test_support::resource_path("models/silero_vad_v4.onnx"); }

// The spoken fixture twice, with silence before, between and after and a faint
// noise floor throughout, cut to whole frames: speech segments that begin and
// end, and enough frames for several batches.
std::vector<float> two_takes() {
  const fs::path wav = murmex::test_support::source_dir() / "tests" / "fixtures" / "speech" / "take_two_tablets.wav";
  Result<std::vector<float>> voice = read_wav_samples(wav);
  if (!voice) {
    ADD_FAILURE() << voice.error();
    return {};
  }
  const std::vector<float> silence(16000 * 3 / 4, 0.0f);
  std::vector<float> out = silence;
  for (int i = 0; i < 2; ++i) {
    out.insert(out.end(), voice->begin(), voice->end());
    out.insert(out.end(), silence.begin(), silence.end());
  }
  std::mt19937 noise_source(11);
  std::uniform_real_distribution<float> noise(-0.002f, 0.002f);
  for (float& x : out) x += noise(noise_source);
  out.resize(out.size() / kVadFrameSamples * kVadFrameSamples);
  return out;
}

std::span<const float> frames_from(const std::vector<float>& samples, std::size_t first, std::size_t count) {
  return std::span<const float>(samples).subspan(first * kVadFrameSamples, count * kVadFrameSamples);
}

// The recording scored in steps of the given lengths (repeated to the end),
// each step looked ahead first; steps too short to batch run the whole model,
// so the state passes between both ways of scoring.
std::vector<float> scored_in_steps(SileroModel& model, const std::vector<float>& samples,
                                   const std::vector<std::size_t>& steps) {
  const std::size_t frames = samples.size() / kVadFrameSamples;
  std::vector<float> out;
  for (std::size_t at = 0, i = 0; at < frames; ++i) {
    const std::size_t n = std::min(steps[i % steps.size()], frames - at);
    EXPECT_TRUE(model.look_ahead(frames_from(samples, at, n)).ok());
    for (std::size_t f = at; f < at + n; ++f) {
      Result<float> p = model.compute(frames_from(samples, f, 1));
      EXPECT_TRUE(p.ok()) << p.error();
      out.push_back(p.ok() ? *p : -1.0f);
    }
    EXPECT_EQ(model.prepared_frames(), 0u) << "a looked-ahead frame was not used";
    at += n;
  }
  return out;
}

class SileroLookAheadTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(look_ahead_model())) GTEST_FAIL() << look_ahead_model() << " is missing; run scripts/setup";
    if (!fs::exists(silero_part_path(look_ahead_model(), "front")) ||
        !fs::exists(silero_part_path(look_ahead_model(), "tail"))) {
      GTEST_FAIL() << "the model's parts beside " << look_ahead_model() << " are missing; run scripts/setup";
    }
    samples_ = two_takes();
    ASSERT_FALSE(samples_.empty());
  }

  std::vector<float> samples_;
};

TEST_F(SileroLookAheadTest, BatchedScoresMatchTheWholeModelFrameByFrame) {
  auto reference_model = SileroModel::create(look_ahead_model(), 16000);
  ASSERT_TRUE(reference_model.ok()) << reference_model.error();
  const std::size_t frames = samples_.size() / kVadFrameSamples;
  std::vector<float> reference;
  for (std::size_t f = 0; f < frames; ++f) {
    Result<float> p = reference_model->compute(frames_from(samples_, f, 1));
    ASSERT_TRUE(p.ok()) << p.error();
    reference.push_back(*p);
  }
  // The recording has speech and silence, or agreeing on it would say little.
  ASSERT_GT(*std::max_element(reference.begin(), reference.end()), 0.9f);
  ASSERT_LT(*std::min_element(reference.begin(), reference.end()), 0.1f);

  const struct {
    const char* name;
    std::vector<std::size_t> steps;
  } cases[] = {
      {"the whole backlog at once", {frames}},
      {"the recorder's steps", {64}},
      {"the shortest batches", {3}},
      {"batches and single frames mixed", {1, 7, 2, 40, 1, 1, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = SileroModel::create(look_ahead_model(), 16000);
    ASSERT_TRUE(model.ok()) << model.error();
    ASSERT_TRUE(model->can_look_ahead());
    const std::vector<float> scored = scored_in_steps(*model, samples_, c.steps);
    ASSERT_EQ(scored.size(), reference.size());
    for (std::size_t f = 0; f < frames; ++f) {
      EXPECT_NEAR(scored[f], reference[f], 1e-5f) << "frame " << f;
      // No frame sits so close to the threshold that rounding may flip it.
      EXPECT_EQ(scored[f] > 0.3f, reference[f] > 0.3f) << "frame " << f << ": " << reference[f];
    }
  }
}

// What the smoothing makes of one recording: per frame, speech or not and how
// many samples came out (a segment's first frame carries its pre-roll).
std::vector<std::pair<bool, std::size_t>> smoothed_verdicts(VoiceActivityDetector& vad,
                                                            const std::vector<float>& samples, std::size_t step) {
  std::vector<std::pair<bool, std::size_t>> out;
  const std::size_t frames = samples.size() / kVadFrameSamples;
  for (std::size_t at = 0; at < frames; at += step) {
    const std::size_t n = std::min(step, frames - at);
    if (step > 1) vad.look_ahead(frames_from(samples, at, n));
    for (std::size_t f = at; f < at + n; ++f) {
      Result<VadFrame> verdict = vad.push_frame(frames_from(samples, f, 1));
      EXPECT_TRUE(verdict.ok()) << verdict.error();
      if (verdict.ok()) out.emplace_back(verdict->is_speech(), verdict->samples.size());
    }
  }
  return out;
}

TEST_F(SileroLookAheadTest, SmoothedSegmentsAreTheSameWithAndWithoutLookAhead) {
  auto make = [] {
    auto inner = SileroVad::create(look_ahead_model(), 0.3f);
    EXPECT_TRUE(inner.ok()) << inner.error();
    return std::make_unique<SmoothedVad>(std::move(inner).value(), 15, 15, 2);
  };
  auto one_by_one = make();
  auto ahead = make();
  const auto expected = smoothed_verdicts(*one_by_one, samples_, 1);
  const auto onsets = std::count_if(expected.begin(), expected.end(),
                                    [](const auto& verdict) { return verdict.second > kVadFrameSamples; });
  ASSERT_GE(onsets, 2) << "each spoken take should open a segment with its pre-roll";
  EXPECT_EQ(smoothed_verdicts(*ahead, samples_, 64), expected);
  // After a reset the state starts afresh on the tail as on the whole model.
  ahead->reset();
  EXPECT_EQ(smoothed_verdicts(*ahead, samples_, 20), expected);
}

TEST_F(SileroLookAheadTest, PreparedFramesAreUsedOnlyInTheirOrder) {
  auto model = SileroModel::create(look_ahead_model(), 16000);
  ASSERT_TRUE(model.ok()) << model.error();
  auto fresh = SileroModel::create(look_ahead_model(), 16000);
  ASSERT_TRUE(fresh.ok()) << fresh.error();

  // Too few frames to batch: nothing is held.
  ASSERT_TRUE(model->look_ahead(frames_from(samples_, 0, 2)).ok());
  EXPECT_EQ(model->prepared_frames(), 0u);
  // Not a whole number of frames: nothing is held.
  ASSERT_TRUE(model->look_ahead(std::span<const float>(samples_).first(5 * kVadFrameSamples + 1)).ok());
  EXPECT_EQ(model->prepared_frames(), 0u);

  ASSERT_TRUE(model->look_ahead(frames_from(samples_, 40, 10)).ok());
  EXPECT_EQ(model->prepared_frames(), 10u);
  // Another frame than the next prepared one drops them all and is scored as
  // the whole model scores it.
  Result<float> other = model->compute(frames_from(samples_, 41, 1));
  Result<float> expected = fresh->compute(frames_from(samples_, 41, 1));
  ASSERT_TRUE(other.ok() && expected.ok());
  EXPECT_EQ(*other, *expected);
  EXPECT_EQ(model->prepared_frames(), 0u);
  // A new look-ahead replaces what was held.
  ASSERT_TRUE(model->look_ahead(frames_from(samples_, 40, 10)).ok());
  ASSERT_TRUE(model->look_ahead(frames_from(samples_, 60, 4)).ok());
  EXPECT_EQ(model->prepared_frames(), 4u);
  ASSERT_TRUE(model->compute(frames_from(samples_, 60, 1)).ok());
  EXPECT_EQ(model->prepared_frames(), 3u);
}

TEST(SileroLookAheadParts, WithoutThePartsFramesAreScoredOneByOne) {
  murmex::test_support::ScratchDir scratch("murmex_silero_parts");
  const fs::path model_copy = scratch / "silero_vad_v4.onnx";
  fs::copy_file(look_ahead_model(), model_copy);
  const std::vector<float> samples(8 * kVadFrameSamples, 0.01f);

  const struct {
    const char* name;
    bool front;
    bool tail;
    bool usable;
  } cases[] = {
      {"no parts", false, false, false},
      {"the front alone", true, false, false},
      {"parts that are not models", true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(silero_part_path(model_copy, "front"));
    fs::remove(silero_part_path(model_copy, "tail"));
    if (c.front) murmex::test_support::write_file(silero_part_path(model_copy, "front"), "not a model");
    if (c.tail) murmex::test_support::write_file(silero_part_path(model_copy, "tail"), "not a model");
    auto model = SileroModel::create(model_copy, 16000);
    ASSERT_TRUE(model.ok()) << model.error();
    EXPECT_EQ(model->can_look_ahead(), c.usable);
    ASSERT_TRUE(model->look_ahead(samples).ok());
    EXPECT_EQ(model->prepared_frames(), 0u);
    EXPECT_TRUE(model->compute(frames_from(samples, 0, 1)).ok());
  }
  // The real parts beside the copy are used.
  fs::copy_file(silero_part_path(look_ahead_model(), "front"), silero_part_path(model_copy, "front"),
                fs::copy_options::overwrite_existing);
  fs::copy_file(silero_part_path(look_ahead_model(), "tail"), silero_part_path(model_copy, "tail"),
                fs::copy_options::overwrite_existing);
  auto model = SileroModel::create(model_copy, 16000);
  ASSERT_TRUE(model.ok()) << model.error();
  EXPECT_TRUE(model->can_look_ahead());
  // The parts are cut from the 16 kHz path: at another rate they stay unused.
  auto other_rate = SileroModel::create(model_copy, 8000);
  ASSERT_TRUE(other_rate.ok()) << other_rate.error();
  EXPECT_FALSE(other_rate->can_look_ahead());
}

}  // namespace
}  // namespace murmex::audio
