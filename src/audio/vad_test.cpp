#include "audio/vad.h"

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace murmex::audio {
namespace {

// Plays back a script of raw decisions, one character per call:
// 'S' speech, '.' no speech, 'E' a failure.
class ScriptedClassifier final : public VoiceActivityDetector {
 public:
  struct Log {
    int calls = 0;
    int resets = 0;
  };

  ScriptedClassifier(std::string script, std::shared_ptr<Log> log) : script_(std::move(script)), log_(std::move(log)) {}

  Result<VadFrame> push_frame(std::span<const float> frame) override {
    Result<bool> speech = is_voice(frame);
    if (!speech) return std::move(speech).take_error();
    return *speech ? VadFrame::Speech(frame) : VadFrame::Noise();
  }
  Result<bool> is_voice(std::span<const float>) override {
    const std::size_t at = static_cast<std::size_t>(log_->calls++);
    if (at >= script_.size()) {
      ADD_FAILURE() << "classifier asked for call " << at << " beyond its script";
      return make_error("script exhausted");
    }
    if (script_[at] == 'E') return make_error("scripted failure");
    return script_[at] == 'S';
  }
  void reset() override { ++log_->resets; }

 private:
  std::string script_;
  std::shared_ptr<Log> log_;
};

// Frame i holds the value i in every sample, so kept audio can be read back as
// the list of frame indices it came from.
std::vector<float> frame_of(int index, std::size_t length = kVadFrameSamples) {
  return std::vector<float>(length, static_cast<float>(index));
}

// The frame indices of a Speech result; empty for Noise.
std::vector<int> indices_of(const VadFrame& frame) {
  std::vector<int> out;
  if (!frame.is_speech()) return out;
  EXPECT_EQ(frame.samples.size() % kVadFrameSamples, 0u);
  for (std::size_t at = 0; at + kVadFrameSamples <= frame.samples.size(); at += kVadFrameSamples) {
    const float value = frame.samples[at];
    for (std::size_t k = 0; k < kVadFrameSamples; ++k) {
      if (frame.samples[at + k] != value) {
        ADD_FAILURE() << "frame starting at sample " << at << " is not one whole input frame";
        break;
      }
    }
    out.push_back(static_cast<int>(value));
  }
  return out;
}

std::vector<int> span_of(int first, int last) {
  std::vector<int> out;
  for (int i = first; i <= last; ++i) out.push_back(i);
  return out;
}

struct Smoother {
  std::shared_ptr<ScriptedClassifier::Log> log = std::make_shared<ScriptedClassifier::Log>();
  SmoothedVad vad;
  int next = 0;

  Smoother(std::string script, std::size_t prefill, std::size_t hangover, std::size_t onset)
      : vad(std::make_unique<ScriptedClassifier>(std::move(script), log), prefill, hangover, onset) {}

  // Pushes the next frame and returns the frame indices it released.
  std::vector<int> push() {
    const std::vector<float> frame = frame_of(next++);
    Result<VadFrame> result = vad.push_frame(frame);
    if (!result) {
      ADD_FAILURE() << "push_frame failed: " << result.error();
      return {};
    }
    return indices_of(*result);
  }
};

// ---- smoothing, driven by a script of raw decisions --------------------------

struct SmoothingCase {
  const char* name;
  std::string script;
  std::size_t prefill;
  std::size_t hangover;
  std::size_t onset;
  // Frame index -> what that push released; frames not listed release nothing.
  std::vector<std::pair<int, std::vector<int>>> released;
};

std::string repeat(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

std::vector<std::pair<int, std::vector<int>>> each_frame_alone(int first, int last) {
  std::vector<std::pair<int, std::vector<int>>> out;
  for (int i = first; i <= last; ++i) out.push_back({i, {i}});
  return out;
}

template <typename... Parts>
std::vector<std::pair<int, std::vector<int>>> joined(Parts... parts) {
  std::vector<std::pair<int, std::vector<int>>> out;
  (out.insert(out.end(), parts.begin(), parts.end()), ...);
  return out;
}

void PrintTo(const SmoothingCase& c, std::ostream* os) { *os << c.name; }

class SmoothingTest : public testing::TestWithParam<SmoothingCase> {};

TEST_P(SmoothingTest, ReleasesExpectedFrames) {
  const SmoothingCase& c = GetParam();
  Smoother s(c.script, c.prefill, c.hangover, c.onset);
  std::vector<std::vector<int>> expected(c.script.size());
  for (const auto& [at, frames] : c.released) expected.at(static_cast<std::size_t>(at)) = frames;
  for (std::size_t i = 0; i < c.script.size(); ++i) {
    EXPECT_EQ(s.push(), expected[i]) << "frame " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SmoothingTest,
    testing::Values(
        // The first speech frame only counts towards the onset; the second
        // releases both.
        SmoothingCase{"TwoSpeechFramesAfterStart", "SS", 15, 15, 2, {{1, {0, 1}}}},
        // Pre-roll: the 14 frames before the first speech frame, that frame and
        // the current one (16 frames, 7,680 samples).
        SmoothingCase{"PrerollAfterLongSilence", repeat('.', 20) + "SS", 15, 15, 2, {{21, span_of(6, 21)}}},
        // A lone speech frame never starts a segment, and the next non-speech
        // frame clears the onset count.
        SmoothingCase{"LoneSpeechFramesNeverStart", ".S.S..S.S.", 15, 15, 2, {}},
        // Hangover 15: fifteen more frames, then the sixteenth ends the segment.
        SmoothingCase{"HangoverOf15", "SS" + repeat('.', 17), 15, 15, 2,
                      joined(std::vector<std::pair<int, std::vector<int>>>{{1, {0, 1}}}, each_frame_alone(2, 16))},
        SmoothingCase{"HangoverOf90", "SS" + repeat('.', 92), 15, 90, 2,
                      joined(std::vector<std::pair<int, std::vector<int>>>{{1, {0, 1}}}, each_frame_alone(2, 91))},
        // A speech frame in the hangover loads the counter again.
        SmoothingCase{"SpeechInHangoverReloads", "SS..S....", 15, 3, 2,
                      joined(std::vector<std::pair<int, std::vector<int>>>{{1, {0, 1}}}, each_frame_alone(2, 7))},
        // A segment that starts soon after another ends repeats, in its
        // pre-roll, frames the first segment already released (frame 2).
        SmoothingCase{"PrerollOverlapsPreviousSegment", "SS..SS", 3, 1, 2,
                      {{1, {0, 1}}, {2, {2}}, {5, {2, 3, 4, 5}}}},
        // After the segment has ended, a new one needs a full onset again.
        SmoothingCase{"SegmentEndRestartsOnset", "SS.S.SS", 15, 0, 2, {{1, {0, 1}}, {6, span_of(0, 6)}}},
        SmoothingCase{"LongerOnset", ".SS.SSS", 15, 15, 3, {{6, span_of(0, 6)}}},
        // With no pre-roll only the current frame survives the ring.
        SmoothingCase{"NoPreroll", "..SS", 0, 15, 2, {{3, {3}}}}),
    [](const testing::TestParamInfo<SmoothingCase>& info) { return std::string(info.param.name); });

// ---- state handling ----------------------------------------------------------

TEST(SmoothedVadTest, FailedFrameStaysInPreroll) {
  Smoother s("SES", 15, 15, 2);
  EXPECT_TRUE(s.push().empty());
  const std::vector<float> failing = frame_of(s.next++);
  Result<VadFrame> failed = s.vad.push_frame(failing);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "scripted failure");  // passed on unchanged
  EXPECT_EQ(s.vad.last_speech(), std::optional<bool>(true));
  // The onset count survived the failure: this second speech frame starts the
  // segment, and the failed frame is in its pre-roll.
  EXPECT_EQ(s.push(), span_of(0, 2));
}

TEST(SmoothedVadTest, IsVoiceGivesSmoothedDecisionAndAdvancesState) {
  auto log = std::make_shared<ScriptedClassifier::Log>();
  SmoothedVad vad(std::make_unique<ScriptedClassifier>("SS.", log), 15, 1, 2);
  const std::vector<float> frame = frame_of(0);

  Result<bool> first = vad.is_voice(frame);
  ASSERT_TRUE(first.ok());
  EXPECT_FALSE(*first);  // raw speech, but the onset is not complete
  EXPECT_EQ(vad.last_speech(), std::optional<bool>(true));

  Result<bool> second = vad.is_voice(frame);
  ASSERT_TRUE(second.ok());
  EXPECT_TRUE(*second);

  Result<bool> third = vad.is_voice(frame);
  ASSERT_TRUE(third.ok());
  EXPECT_TRUE(*third);  // hangover, although the raw decision is no speech
  EXPECT_EQ(vad.last_speech(), std::optional<bool>(false));
  EXPECT_EQ(log->calls, 3);
}

TEST(SmoothedVadTest, NewHangoverLengthWaitsForNextLoad) {
  Smoother s("SS" + repeat('.', 4) + "SS" + repeat('.', 7), 0, 2, 2);
  EXPECT_TRUE(s.push().empty());
  EXPECT_EQ(s.push(), std::vector<int>{1});
  EXPECT_EQ(s.push(), std::vector<int>{2});  // hangover 2 -> 1 left
  s.vad.set_hangover_frames(5);
  EXPECT_EQ(s.push(), std::vector<int>{3});  // the running count is not lengthened
  EXPECT_TRUE(s.push().empty());             // ends as it would have with 2
  EXPECT_TRUE(s.push().empty());
  // The next segment loads the new length: five frames of hangover.
  EXPECT_TRUE(s.push().empty());
  EXPECT_EQ(s.push(), std::vector<int>{7});
  for (int i = 8; i <= 12; ++i) EXPECT_EQ(s.push(), std::vector<int>{i});
  EXPECT_TRUE(s.push().empty());
}

TEST(SmoothedVadTest, ResetClearsEverythingAndResetsInner) {
  Smoother s("SS.SS", 15, 15, 2);
  EXPECT_TRUE(s.push().empty());
  EXPECT_EQ(s.push(), span_of(0, 1));
  EXPECT_EQ(s.push(), std::vector<int>{2});  // in hangover
  EXPECT_TRUE(s.vad.last_speech().has_value());

  s.vad.reset();
  EXPECT_EQ(s.log->resets, 1);
  EXPECT_EQ(s.vad.last_speech(), std::optional<bool>(false));

  // Out of speech, onset count cleared: the raw speech frame right after the
  // reset does not continue the old segment...
  EXPECT_TRUE(s.push().empty());
  // ...and the segment it starts carries no frame from before the reset.
  EXPECT_EQ(s.push(), span_of(3, 4));
}

TEST(SmoothedVadTest, FreshDetectorReportsNoSpeech) {
  auto log = std::make_shared<ScriptedClassifier::Log>();
  SmoothedVad vad(std::make_unique<ScriptedClassifier>("", log), 15, 15, 2);
  EXPECT_EQ(vad.last_speech(), std::optional<bool>(false));
}

}  // namespace
}  // namespace murmex::audio
