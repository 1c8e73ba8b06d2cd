#include "audio/silero_vad.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing/child_process.h"
#include "common/testing/test_files.h"
#include "platform/dynamic_library.h"
#include "platform/testing/spoken_fixtures.h"

namespace murmex::audio {
namespace {

namespace fs = std::filesystem;

// ---- helpers -----------------------------------------------------------------

using murmex::test_support::ScratchDir;

fs::path model_path() { return murmex::test_support::resource_path("models/silero_vad_v4.onnx"); }

std::vector<float> constant_frame(float value) { return std::vector<float>(kVadFrameSamples, value); }

// The frame-th frame of a buffer.
std::span<const float> frame_at(const std::vector<float>& samples, std::size_t frame) {
  return std::span<const float>(samples).subspan(frame * kVadFrameSamples, kVadFrameSamples);
}

// Spoken English as 16 kHz mono floats, framed by `padding_s` of silence on
// each side and cut to whole frames.
std::vector<float> spoken(const std::string& text, double padding_s, std::size_t* speech_begin_frame,
                          std::size_t* speech_end_frame) {
  const auto raw = murmex::test_support::spoken_fixture("silero_vad", text);
  if (!raw) {
    ADD_FAILURE() << raw.error();
    return {};
  }
  std::ifstream in(*raw, std::ios::binary);
  std::vector<float> voice;
  float sample = 0;
  while (in.read(reinterpret_cast<char*>(&sample), sizeof sample)) voice.push_back(sample);

  const std::size_t pad = static_cast<std::size_t>(padding_s * 16000) / kVadFrameSamples * kVadFrameSamples;
  std::vector<float> out(pad, 0.0f);
  out.insert(out.end(), voice.begin(), voice.end());
  out.resize(out.size() + pad, 0.0f);
  out.resize(out.size() / kVadFrameSamples * kVadFrameSamples);
  *speech_begin_frame = pad / kVadFrameSamples;
  *speech_end_frame = (pad + voice.size()) / kVadFrameSamples;
  return out;
}

// ---- a minimal ONNX writer for small stand-in models ---------------------------
// Just enough of the protobuf wire format to describe a graph of a few nodes, so
// malformed models can be made on the spot.

std::string varint(std::uint64_t value) {
  std::string out;
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7f) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
  return out;
}
std::string field(int number, const std::string& bytes) {
  return varint(static_cast<std::uint64_t>(number) << 3 | 2) + varint(bytes.size()) + bytes;
}
std::string field(int number, std::uint64_t value) {
  return varint(static_cast<std::uint64_t>(number) << 3) + varint(value);
}

constexpr int kFloat = 1;
constexpr int kInt64 = 7;

std::string tensor_info(const std::string& name, int elem_type, const std::vector<std::uint64_t>& dims) {
  std::string shape;
  for (std::uint64_t d : dims) shape += field(1, field(1, d));
  const std::string tensor = field(1, static_cast<std::uint64_t>(elem_type)) + field(2, shape);
  return field(1, name) + field(2, field(1, tensor));
}

std::string node(const std::string& op, const std::string& in, const std::string& out) {
  return field(1, in) + field(2, out) + field(3, out + "_node") + field(4, op);
}

struct StandIn {
  int sr_type = kInt64;
  bool has_hn = true;
  bool hn_from_input = false;         // "hn" computed from the frame: 480 values instead of 128
  bool hn_declared_as_input = false;  // ...and declared so
};

// output = max of the frame, hn = h, cn = c: the probability is whatever the
// frame's largest sample is.
std::string stand_in_model(const StandIn& s) {
  std::string graph;
  graph += field(1, node("ReduceMax", "input", "output"));
  if (s.has_hn) graph += field(1, node("Identity", s.hn_from_input ? "input" : "h", "hn"));
  graph += field(1, node("Identity", "c", "cn"));
  graph += field(2, std::string("stand_in"));
  graph += field(11, tensor_info("input", kFloat, {1, kVadFrameSamples}));
  graph += field(11, tensor_info("sr", s.sr_type, {1}));
  graph += field(11, tensor_info("h", kFloat, {2, 1, 64}));
  graph += field(11, tensor_info("c", kFloat, {2, 1, 64}));
  graph += field(12, tensor_info("output", kFloat, {1, 1}));
  if (s.has_hn) {
    graph += s.hn_declared_as_input ? field(12, tensor_info("hn", kFloat, {1, kVadFrameSamples}))
                                    : field(12, tensor_info("hn", kFloat, {2, 1, 64}));
  }
  graph += field(12, tensor_info("cn", kFloat, {2, 1, 64}));
  const std::string opset = field(1, std::string()) + field(2, std::uint64_t{17});
  return field(1, std::uint64_t{8}) + field(2, std::string("murmex-test")) + field(7, graph) + field(8, opset);
}

fs::path write_model_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// ---- loading and per-frame errors, with stand-in models ------------------------

class SileroStandInTest : public testing::Test {
 protected:
  fs::path model(const char* name, const StandIn& s) {
    return write_model_file(scratch_.path() / (std::string(name) + ".onnx"), stand_in_model(s));
  }
  ScratchDir scratch_;
};

TEST_F(SileroStandInTest, RefusesUnusableModelFiles) {
  StandIn no_hn;
  no_hn.has_hn = false;
  StandIn float_sr;
  float_sr.sr_type = kFloat;
  StandIn big_hn;
  big_hn.hn_from_input = big_hn.hn_declared_as_input = true;
  const struct {
    fs::path path;
    std::string error_contains;
  } cases[] = {
      {scratch_.path() / "absent.onnx", "absent.onnx"},
      {write_model_file(scratch_.path() / "garbage.onnx", "not a model at all"), ""},
      {model("no_hn", no_hn), "model has no output \"hn\""},
      {model("float_sr", float_sr), "model input \"sr\" is not a 64-bit integer tensor"},
      {model("big_hn", big_hn), "model output \"hn\" holds 480 values, expected 128"},
  };
  for (const auto& c : cases) {
    Result<std::unique_ptr<SileroVad>> vad = SileroVad::create(c.path, 0.3f);
    ASSERT_FALSE(vad.ok()) << c.path;
    EXPECT_EQ(vad.error().rfind("Failed to create VAD: ", 0), 0u) << vad.error();
    EXPECT_NE(vad.error().find(c.error_contains), std::string::npos) << vad.error();
  }
}

TEST_F(SileroStandInTest, ThresholdIsStrict) {
  Result<std::unique_ptr<SileroVad>> vad = SileroVad::create(model("probe", {}), 0.3f);
  ASSERT_TRUE(vad.ok()) << vad.error();
  const struct {
    float probability;
    bool speech;
  } cases[] = {
      {0.3f, false},
      {0.30001f, true},
      {0.0f, false},
      {1.0f, true},
      {std::numeric_limits<float>::quiet_NaN(), false},
  };
  for (const auto& c : cases) {
    const std::vector<float> frame = constant_frame(c.probability);
    Result<bool> voice = (*vad)->is_voice(frame);
    ASSERT_TRUE(voice.ok()) << voice.error();
    EXPECT_EQ(*voice, c.speech) << c.probability;

    Result<VadFrame> pushed = (*vad)->push_frame(frame);
    ASSERT_TRUE(pushed.ok()) << pushed.error();
    EXPECT_EQ(pushed->is_speech(), c.speech) << c.probability;
    if (c.speech) {
      // Speech hands back the very frame it was given.
      EXPECT_EQ(pushed->samples.data(), frame.data());
      EXPECT_EQ(pushed->samples.size(), frame.size());
    }
  }
}

TEST_F(SileroStandInTest, OutputThatBreaksItsDeclarationFailsTheFrame) {
  // Declares "hn" as the state but fills it from the frame: caught when the
  // frame runs, without writing past the state buffer.
  StandIn liar;
  liar.hn_from_input = true;
  Result<std::unique_ptr<SileroVad>> vad = SileroVad::create(model("liar", liar), 0.3f);
  ASSERT_TRUE(vad.ok()) << vad.error();
  Result<bool> voice = (*vad)->is_voice(constant_frame(0.5f));
  ASSERT_FALSE(voice.ok());
  EXPECT_EQ(voice.error().rfind("Silero VAD error: ", 0), 0u) << voice.error();
}

// ---- the real model ------------------------------------------------------------

class SileroModelTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(model_path())) << "voice-activity model not found at " << model_path()
                                           << "; run scripts/setup";
  }
  static std::unique_ptr<SileroVad> detector(float threshold = 0.3f) {
    Result<std::unique_ptr<SileroVad>> vad = SileroVad::create(model_path(), threshold);
    EXPECT_TRUE(vad.ok()) << vad.error();
    return vad.ok() ? std::move(vad).value() : nullptr;
  }
  static std::vector<float> probabilities(SileroModel& model, const std::vector<float>& samples) {
    std::vector<float> out;
    for (std::size_t f = 0; f < samples.size() / kVadFrameSamples; ++f) {
      Result<float> p = model.compute(frame_at(samples, f));
      EXPECT_TRUE(p.ok()) << p.error();
      out.push_back(p.ok() ? *p : std::nanf(""));
    }
    return out;
  }
  ScratchDir scratch_;
};

// The child half of the test below, run from a folder where a file that is
// not a library lies in ONNX Runtime's place. The runtime is loaded with the
// first model: when it cannot be, creating the detector fails with the
// loader's reason rather than crashing, and works once the runtime is found.
TEST_F(SileroModelTest, ChildWithoutTheRuntime) {
  const char* bad = std::getenv("MURMEX_BAD_RUNTIME");
  if (bad == nullptr) GTEST_SKIP() << "runs only as the child of SileroModelTest.WithoutTheRuntime...";
  Result<std::unique_ptr<SileroVad>> vad = SileroVad::create(model_path(), 0.3f);
  ASSERT_FALSE(vad.ok());
  EXPECT_EQ(
      vad.error().rfind(
          "Failed to create VAD: ONNX Runtime could not be loaded: cannot load library " + std::string(bad) + ": ", 0),
      0u)
      << vad.error();
  ASSERT_TRUE(fs::remove(bad));
  vad = SileroVad::create(model_path(), 0.3f);
  EXPECT_TRUE(vad.ok()) << vad.error();
}

TEST_F(SileroModelTest, WithoutTheRuntimeTheDetectorIsNotCreated) {
  const fs::path bad = fs::canonical(scratch_.path()) / platform::shared_library_file_name("onnxruntime");
  write_model_file(bad, "not a library");
  Status passed = murmex::test_support::pass_test_from(bad.parent_path(), murmex::test_support::this_test_program(),
                                                       "SileroModelTest.ChildWithoutTheRuntime",
                                                       {"MURMEX_BAD_RUNTIME=" + bad.string()});
  EXPECT_TRUE(passed) << passed.error();
}

TEST_F(SileroModelTest, SilenceAndQuietNoiseAreNotSpeech) {
  Result<SileroModel> model = SileroModel::create(model_path(), 16000);
  ASSERT_TRUE(model.ok()) << model.error();
  std::vector<float> samples(100 * kVadFrameSamples, 0.0f);
  std::mt19937 rng(7);
  std::normal_distribution<float> hiss(0.0f, 0.001f);  // about -60 dBFS
  for (std::size_t i = samples.size() / 2; i < samples.size(); ++i) samples[i] = hiss(rng);
  const std::vector<float> scores = probabilities(*model, samples);
  for (std::size_t f = 0; f < scores.size(); ++f) {
    // The switch from digital silence to hiss stirs the model a little, but
    // nothing may come near the detector's threshold of 0.3.
    EXPECT_LT(scores[f], 0.3f) << "frame " << f;
    if (f < scores.size() / 2) {
      EXPECT_LT(scores[f], 0.05f) << "frame " << f << " is digital silence";
    }
  }
}

TEST_F(SileroModelTest, SpokenSentenceIsDetected) {
  std::size_t begin = 0;
  std::size_t end = 0;
  const std::vector<float> samples =
      spoken("The quick brown fox jumps over the lazy dog, twice a day.", 1.0, &begin, &end);
  ASSERT_FALSE(samples.empty());
  std::unique_ptr<SileroVad> vad = detector();
  ASSERT_NE(vad, nullptr);

  std::size_t speech_in_voice = 0;
  for (std::size_t f = 0; f < samples.size() / kVadFrameSamples; ++f) {
    Result<bool> voice = vad->is_voice(frame_at(samples, f));
    ASSERT_TRUE(voice.ok()) << voice.error();
    if (f < begin) {
      EXPECT_FALSE(*voice) << "frame " << f << " is leading silence";
    }
    if (f >= begin && f < end && *voice) ++speech_in_voice;
  }
  EXPECT_GT(speech_in_voice, (end - begin) / 2) << "of " << end - begin << " voiced frames";
}

TEST_F(SileroModelTest, SmoothedDetectorKeepsSpeechAndDropsSilence) {
  std::size_t begin = 0;
  std::size_t end = 0;
  const std::vector<float> samples = spoken("Please write this sentence down for me.", 2.0, &begin, &end);
  ASSERT_FALSE(samples.empty());
  std::unique_ptr<SileroVad> inner = detector();
  ASSERT_NE(inner, nullptr);
  SmoothedVad vad(std::move(inner), 15, 15, 2);

  std::size_t kept = 0;
  for (std::size_t f = 0; f < samples.size() / kVadFrameSamples; ++f) {
    Result<VadFrame> out = vad.push_frame(frame_at(samples, f));
    ASSERT_TRUE(out.ok()) << out.error();
    kept += out->samples.size();
  }
  const std::size_t voiced = (end - begin) * kVadFrameSamples;
  EXPECT_GE(kept, voiced * 9 / 10) << "kept " << kept << " of " << voiced << " voiced samples";
  // Two seconds of silence on each side: most of it goes.
  EXPECT_LT(kept, voiced + 2 * 16000) << "kept " << kept << " samples";
}

TEST_F(SileroModelTest, ResetGivesTheSameScoresAsAFreshRunner) {
  std::size_t begin = 0;
  std::size_t end = 0;
  const std::vector<float> samples = spoken("Hello there, how are you?", 0.2, &begin, &end);
  ASSERT_FALSE(samples.empty());
  Result<SileroModel> fresh = SileroModel::create(model_path(), 16000);
  Result<SileroModel> reused = SileroModel::create(model_path(), 16000);
  ASSERT_TRUE(fresh.ok() && reused.ok());

  const std::vector<float> first = probabilities(*reused, samples);
  // Without a reset the state carried over changes the scores...
  EXPECT_NE(probabilities(*reused, samples), first);
  // ...and after one they repeat those of a runner that never ran.
  reused->reset();
  EXPECT_EQ(probabilities(*reused, samples), probabilities(*fresh, samples));
}

TEST_F(SileroModelTest, WrongFrameLengthIsRefusedWithoutRunningTheModel) {
  std::unique_ptr<SileroVad> vad = detector();
  ASSERT_NE(vad, nullptr);
  SmoothedVad smoothed(detector(), 15, 15, 2);
  Result<SileroModel> model = SileroModel::create(model_path(), 16000);
  Result<SileroModel> fresh = SileroModel::create(model_path(), 16000);
  ASSERT_TRUE(model.ok() && fresh.ok());

  for (std::size_t length : {std::size_t{479}, std::size_t{481}, std::size_t{0}}) {
    const std::vector<float> frame(length, 0.25f);
    const std::string expected = "expected 480 samples, got " + std::to_string(length);
    Result<VadFrame> pushed = vad->push_frame(frame);
    ASSERT_FALSE(pushed.ok());
    EXPECT_EQ(pushed.error(), expected);
    Result<bool> voice = vad->is_voice(frame);
    ASSERT_FALSE(voice.ok());
    EXPECT_EQ(voice.error(), expected);
    Result<VadFrame> smoothed_out = smoothed.push_frame(frame);
    ASSERT_FALSE(smoothed_out.ok());
    EXPECT_EQ(smoothed_out.error(), expected);
    EXPECT_FALSE(model->compute(frame).ok());
  }

  // The refused frames left the recurrent state alone: the scores that follow
  // match a runner that never saw them.
  std::size_t begin = 0;
  std::size_t end = 0;
  const std::vector<float> samples = spoken("Testing.", 0.1, &begin, &end);
  ASSERT_FALSE(samples.empty());
  EXPECT_EQ(probabilities(*model, samples), probabilities(*fresh, samples));
}

}  // namespace
}  // namespace murmex::audio
