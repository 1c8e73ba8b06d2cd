// What the ONNX engines cost besides the model itself: each engine transcribes
// 10 s of audio on a fixture with the real sequence lengths, vocabulary sizes and
// cache shapes (tools/fixtures, --realistic), and the time spent inside ONNX
// Runtime's Run calls is taken out. Counters, per 10 s of audio, the least over the iterations:
//   outside_run_ms   everything but Run: features, tensors, caches, decoding, text
//   features_ms      of that, the spectrogram or fbank (SenseVoice, GigaAM)
//   decoding_ms      outside_run_ms - features_ms: the engine's own work
//   run_ms           inside Run (the fixture's arithmetic, not a real model's)
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/clock.h"
#include "engines/decode/ctc.h"
#include "engines/decode/greedy.h"
#include "engines/features/mel.h"
#include "engines/onnx/canary.h"
#include "engines/onnx/cohere.h"
#include "engines/onnx/gigaam.h"
#include "engines/onnx/moonshine.h"
#include "engines/onnx/moonshine_streaming.h"
#include "engines/onnx/parakeet.h"
#include "engines/onnx/sense_voice.h"
#include "engines/onnx/session.h"
#include "engines/testing/tone_speech.h"

namespace {

namespace engines = murmex::engines;
using Clock = murmex::Clock;

constexpr std::size_t kTenSeconds = 160000;

std::filesystem::path fixture(const std::string& relative) {
  return std::filesystem::path(MURMEX_ENGINE_FIXTURES) / relative;
}

// The fixture's tones over and over, cut to 10 s.
std::vector<float> ten_seconds_of_tones(const std::string& model_dir, int tone_ms, int gap_ms) {
  std::vector<double> frequencies;
  for (const engines::testing::Tone& tone : engines::testing::read_tones(fixture(model_dir)))
    frequencies.push_back(tone.frequency);
  std::vector<double> repeated;
  while (repeated.size() * static_cast<std::size_t>(tone_ms + gap_ms) * 16 < kTenSeconds)
    repeated.insert(repeated.end(), frequencies.begin(), frequencies.end());
  std::vector<float> audio = engines::testing::tone_speech(repeated, tone_ms, gap_ms);
  audio.resize(kTenSeconds);
  return audio;
}

// Per call; the machine is shared, so each figure is the least seen over the
// iterations, which leaves out time lost to other processes.
struct Split {
  double outside_ms = 1e30, run_ms = 1e30, features_ms = 1e30;
};

template <typename Transcribe, typename Features>
void measure(benchmark::State& state, Transcribe transcribe, Features features) {
  Clock& clock = *murmex::system_clock();
  Split split;
  // The features on their own, to tell them from the engine's own work. Timed
  // before any Run: right after one, ONNX Runtime's pool threads still spin
  // and would slow this thread down on a busy machine.
  for (int i = 0; i < 5; ++i) {
    const Clock::TimePoint features_start = clock.now();
    features();
    const double features_ms = std::chrono::duration<double, std::milli>(clock.now() - features_start).count();
    split.features_ms = std::min(split.features_ms, features_ms);
  }
  for (auto _ : state) {
    const auto run_before = engines::run_time_on_this_thread();
    const Clock::TimePoint start = clock.now();
    if (!transcribe()) {
      state.SkipWithError("transcription failed");
      return;
    }
    const Clock::TimePoint end = clock.now();
    const double total = std::chrono::duration<double, std::milli>(end - start).count();
    const double run = std::chrono::duration<double, std::milli>(engines::run_time_on_this_thread() - run_before).count();
    split.outside_ms = std::min(split.outside_ms, total - run);
    split.run_ms = std::min(split.run_ms, run);
  }
  state.counters["outside_run_ms"] = split.outside_ms;
  state.counters["features_ms"] = split.features_ms;
  state.counters["decoding_ms"] = split.outside_ms - split.features_ms;
  state.counters["run_ms"] = split.run_ms;
}

void BM_ParakeetOverhead(benchmark::State& state) {
  auto model = engines::load_parakeet(fixture("parakeet/realistic"));
  if (!model) return state.SkipWithError(model.error().message().c_str());
  const std::vector<float> audio(kTenSeconds, 0.01f);
  measure(
      state,
      [&] {
        auto result = engines::parakeet_transcribe_audio(*model, audio);
        benchmark::DoNotOptimize(result);
        return result.ok() && !result->text.empty();
      },
      [] {});
}
BENCHMARK(BM_ParakeetOverhead)->Unit(benchmark::kMillisecond);

void BM_SenseVoiceOverhead(benchmark::State& state) {
  auto model = engines::load_sense_voice(fixture("sense_voice/realistic/base"));
  if (!model) return state.SkipWithError(model.error().message().c_str());
  const std::vector<float> audio = ten_seconds_of_tones("sense_voice/realistic/base", 200, 150);
  measure(
      state,
      [&] {
        auto result = engines::sense_voice_transcribe(*model, audio, "en", true);
        benchmark::DoNotOptimize(result);
        return result.ok() && !result->text.empty();
      },
      [&] {
        auto fbank = engines::compute_mel_features(audio, engines::sense_voice_fbank_config(false));
        benchmark::DoNotOptimize(fbank.values.data());
      });
}
// The fixture spends a third of a second in Run per call; a fixed count keeps the run short.
BENCHMARK(BM_SenseVoiceOverhead)->Unit(benchmark::kMillisecond)->Iterations(12);

void BM_GigaAMOverhead(benchmark::State& state) {
  auto model = engines::load_gigaam(fixture("gigaam/base"));
  if (!model) return state.SkipWithError(model.error().message().c_str());
  const std::vector<float> audio = ten_seconds_of_tones("gigaam/base", 120, 80);
  measure(
      state,
      [&] {
        auto result = engines::gigaam_transcribe(*model, audio);
        benchmark::DoNotOptimize(result);
        return result.ok() && !result->text.empty();
      },
      [&] {
        auto mel = engines::compute_mel_features(audio, engines::gigaam_mel_config());
        benchmark::DoNotOptimize(mel.values.data());
      });
}
BENCHMARK(BM_GigaAMOverhead)->Unit(benchmark::kMillisecond);

// The autoregressive engines: one decoder run per token of a text of 40 to 60
// tokens, the most 10 s of speech give.
void BM_CanaryOverhead(benchmark::State& state) {
  auto model = engines::load_canary(fixture("canary/realistic"));
  if (!model) return state.SkipWithError(model.error().message().c_str());
  const std::vector<float> audio(kTenSeconds, 0.01f);
  measure(
      state,
      [&] {
        auto result = engines::canary_transcribe(*model, audio, "en", false);
        benchmark::DoNotOptimize(result);
        return result.ok() && !result->text.empty();
      },
      [] {});
}
BENCHMARK(BM_CanaryOverhead)->Unit(benchmark::kMillisecond);

void BM_MoonshineOverhead(benchmark::State& state) {
  auto model = engines::load_moonshine(fixture("moonshine/realistic"));
  if (!model) return state.SkipWithError(model.error().message().c_str());
  const std::vector<float> audio(kTenSeconds, 0.01f);
  measure(
      state,
      [&] {
        auto text = engines::moonshine_transcribe(*model, audio);
        benchmark::DoNotOptimize(text);
        return text.ok() && !text->empty();
      },
      [] {});
}
BENCHMARK(BM_MoonshineOverhead)->Unit(benchmark::kMillisecond);

void BM_MoonshineStreamingOverhead(benchmark::State& state) {
  auto model = engines::load_moonshine_streaming(fixture("moonshine_streaming/realistic"));
  if (!model) return state.SkipWithError(model.error().message().c_str());
  // The fixture's audio code: 60 tokens in slots of 2560 samples at the level
  // id / 64, then the end token's level.
  std::vector<float> audio;
  for (int i = 0; i < 60; ++i) audio.insert(audio.end(), 2560, static_cast<float>(15 + i) / 64.0f);
  audio.resize(kTenSeconds, 2.0f / 64.0f);
  measure(
      state,
      [&] {
        auto ids = engines::moonshine_streaming_transcribe(*model, audio);
        if (!ids.ok()) return false;
        const std::string text = engines::moonshine_streaming_text(model->tokens, *ids);
        benchmark::DoNotOptimize(text);
        return !text.empty();
      },
      [] {});
}
BENCHMARK(BM_MoonshineStreamingOverhead)->Unit(benchmark::kMillisecond);

void BM_CohereOverhead(benchmark::State& state) {
  auto model = engines::load_cohere(fixture("cohere/realistic"));
  if (!model) return state.SkipWithError(model.error().message().c_str());
  const std::vector<float> audio(kTenSeconds, 0.01f);
  measure(
      state,
      [&] {
        auto result = engines::cohere_transcribe(*model, audio, {});
        benchmark::DoNotOptimize(result);
        return result.ok() && !result->text.empty();
      },
      [] {});
}
// Every step writes 64 MiB of cache: a few iterations keep the run short.
BENCHMARK(BM_CohereOverhead)->Unit(benchmark::kMillisecond)->Iterations(4);

// The greedy CTC pass alone over SenseVoice-sized scores: 10 s of audio give
// 166 stacked rows and 4 query frames of 25055 scores each.
void BM_CtcGreedy25055(benchmark::State& state) {
  const std::size_t frames = 170, vocab = 25055;
  std::vector<float> logits(frames * vocab);
  std::uint32_t seed = 1;
  for (float& v : logits) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<float>(seed >> 8) / 16777216.0f;
  }
  for (auto _ : state) {
    auto decoded = engines::ctc_greedy_decode(engines::LogitsView::row_major(logits.data(), frames, vocab), frames, 0);
    benchmark::DoNotOptimize(decoded.ids.data());
  }
}
BENCHMARK(BM_CtcGreedy25055)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
