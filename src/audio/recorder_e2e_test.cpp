// End to end: spoken sentences with silence between them, captured by the
// simulated microphone at 48 kHz stereo and recorded through the real Silero
// voice-activity model. The recording keeps the speech and drops the silence.
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sndfile.h>

#include "common/utf8_path.h"

#include "audio/frame_resampler.h"
#include "audio/recorder.h"
#include "audio/silero_vad.h"
#include "platform/testing/child_process.h"
#include "platform/testing/spoken_fixtures.h"
#include "common/testing/test_files.h"
#include "platform/sim/sim_audio.h"

namespace murmex::audio {
namespace {

namespace fs = std::filesystem;
using platform::SampleFormat;
using platform::sim::SimAudioHost;
using platform::sim::SimBuffer;

constexpr std::uint32_t kRate = 48000;
constexpr std::uint16_t kChannels = 2;
constexpr std::size_t kChunkFrames = 480;  // 10 ms per capture callback
constexpr double kSilenceSeconds = 3.0;

// `text` spoken by espeak-ng, as interleaved 48 kHz stereo floats (sox
// converted it when the build spoke it).
std::vector<float> speak(const std::string& text) {
  const auto found = murmex::test_support::spoken_fixture("recorder_48k_stereo", text);
  if (!found) {
    ADD_FAILURE() << found.error();
    return {};
  }
  const fs::path& stereo = *found;
  SF_INFO info{};
  SNDFILE* file = sf_open(utf8_path(stereo).c_str(), SFM_READ, &info);
  if (file == nullptr) {
    ADD_FAILURE() << "cannot read " << stereo << ": " << sf_strerror(nullptr);
    return {};
  }
  EXPECT_EQ(info.samplerate, static_cast<int>(kRate));
  EXPECT_EQ(info.channels, kChannels);
  std::vector<float> samples(static_cast<std::size_t>(info.frames) * kChannels);
  const sf_count_t read = sf_readf_float(file, samples.data(), info.frames);
  sf_close(file);
  samples.resize(static_cast<std::size_t>(read) * kChannels);
  return samples;
}

double energy(std::span<const float> samples) {
  double sum = 0.0;
  for (float x : samples) sum += static_cast<double>(x) * x;
  return sum;
}

TEST(RecorderEndToEnd, KeepsTheSpeechAndDropsTheSilence) {
  const fs::path model = murmex::test_support::resource_path("models/silero_vad_v4.onnx");
  ASSERT_TRUE(fs::exists(model)) << model << " is missing; run scripts/setup to place the Silero model";

  // silence, sentence, silence, sentence, silence, sentence, silence; with a
  // faint noise floor throughout, as a real microphone has.
  const std::vector<std::string> sentences = {
      "The quick brown fox jumps over the lazy dog.",
      "Please send the quarterly report to the finance team by Friday.",
      "Dictation works best when you speak clearly and at a steady pace.",
  };
  const std::size_t silence = static_cast<std::size_t>(kSilenceSeconds * kRate) * kChannels;
  std::vector<float> signal(silence, 0.0f);
  std::size_t speech_frames = 0;
  for (std::size_t i = 0; i < sentences.size(); ++i) {
    const auto voice = speak(sentences[i]);
    ASSERT_FALSE(voice.empty());
    speech_frames += voice.size() / kChannels;
    signal.insert(signal.end(), voice.begin(), voice.end());
    signal.insert(signal.end(), silence, 0.0f);
  }
  signal.resize(signal.size() / (kChunkFrames * kChannels) * (kChunkFrames * kChannels));
  std::mt19937 noise_source(7);
  std::uniform_real_distribution<float> noise(-0.002f, 0.002f);
  for (float& x : signal) x += noise(noise_source);
  const std::size_t total_frames = signal.size() / kChannels;

  // The same audio as the recorder's frames would carry it, for the energy of the speech.
  std::vector<float> mono(total_frames);
  for (std::size_t f = 0; f < total_frames; ++f) mono[f] = 0.5f * (signal[2 * f] + signal[2 * f + 1]);
  auto reference_resampler = FrameResampler::create(kRate, 16000, std::chrono::milliseconds(30));
  ASSERT_TRUE(reference_resampler.ok());
  std::vector<float> reference;
  auto collect = [&](std::span<const float> frame) { reference.insert(reference.end(), frame.begin(), frame.end()); };
  reference_resampler->push(mono, collect);
  reference_resampler->finish(collect);

  auto silero = SileroVad::create(model, 0.3f);
  ASSERT_TRUE(silero.ok()) << silero.error();
  auto detector = std::make_shared<SharedDetector>();
  detector->detector = std::make_unique<SmoothedVad>(std::move(silero).value(), 15, 15, 2);

  auto host = std::make_shared<SimAudioHost>();
  auto mic = host->add_input("Test Mic", {kChannels, kRate, std::nullopt, SampleFormat::F32});
  std::mutex runs_mutex;
  std::vector<std::size_t> run_lengths;
  AudioRecorder recorder(host, system_clock());
  recorder.with_vad(detector).with_sample_callback([&](std::span<const float> samples, bool) {
    std::lock_guard lock(runs_mutex);
    run_lengths.push_back(samples.size());
  });
  const OpenStatus opened = recorder.open_recorder(nullptr);
  ASSERT_TRUE(opened.ok()) << opened.error().message;

  ASSERT_TRUE(recorder.start_recorder(VadMode::Normal).ok());
  for (std::size_t at = 0; at < signal.size(); at += kChunkFrames * kChannels) {
    mic->feed(SimBuffer::from_floats(SampleFormat::F32,
                                     std::span<const float>(signal).subspan(at, kChunkFrames * kChannels)));
  }
  ASSERT_TRUE(mic->wait_drained(std::chrono::seconds(60)));
  // The device goes on capturing (empty buffers), which answers the stop.
  mic->set_idle_fill(SimBuffer{}, std::chrono::milliseconds(1));
  auto kept = recorder.stop_recorder();
  recorder.close_recorder();
  ASSERT_TRUE(kept.ok()) << kept.error();

  const double to_16k = 16000.0 / kRate;
  const double speech = static_cast<double>(speech_frames) * to_16k;
  const double silence_total = static_cast<double>(total_frames - speech_frames) * to_16k;
  const double margin = static_cast<double>(sentences.size() * (15 + 15 + 2) * kVadFrameSamples);
  const double kept_length = static_cast<double>(kept->size());
  const double total = static_cast<double>(total_frames) * to_16k;
  SCOPED_TRACE(testing::Message() << "at 16 kHz: speech " << speech << ", silence " << silence_total << ", kept "
                                  << kept_length << " samples");

  // The silence goes, apart from the pre-roll and hangover around each sentence.
  EXPECT_LE(kept_length, speech + margin);
  EXPECT_LE(kept_length, 0.65 * total);
  // The speech stays: nearly all of its energy is in the recording.
  const double kept_energy = energy(*kept);
  const double speech_energy = energy(reference);
  EXPECT_GE(kept_energy, 0.9 * speech_energy);
  EXPECT_GE(kept_length, 0.75 * speech);
  // Each sentence follows a silence longer than the hangover, so each begins a
  // segment, which comes out with its pre-roll in one run of several frames.
  std::size_t onsets = 0;
  for (std::size_t length : run_lengths) onsets += length > kVadFrameSamples ? 1 : 0;
  EXPECT_GE(onsets, sentences.size());
}

}  // namespace
}  // namespace murmex::audio
