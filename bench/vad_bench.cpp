// Voice-activity detection throughput: frames per second of the Silero runner
// on one thread, alone and behind the smoothing the recorder uses, and the
// catch-up on a backlog (the whole clip queued at once), frame by frame against
// looked ahead in batches as the recorder does.
//
// Audio: raw 32-bit float 16 kHz mono samples from the file named by
// MURMEX_VAD_BENCH_AUDIO (bench/compare_vad.sh makes one with espeak-ng), or a
// synthetic mix of tone bursts and hiss when it is unset.
// Model: resources/models/silero_vad_v4.onnx under MURMEX_SOURCE_DIR.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "audio/silero_vad.h"
#include "audio/vad.h"
#include "common/testing/test_files.h"

namespace {

using murmex::audio::kVadFrameSamples;
namespace fs = std::filesystem;

fs::path model_path() { return murmex::test_support::resource_path("models/silero_vad_v4.onnx"); }

std::vector<float> synthetic_audio() {
  // Ten seconds: half a second of 220 Hz tone with harmonics, then half a second of hiss.
  std::vector<float> out(10 * 16000);
  std::mt19937 rng(1);
  std::normal_distribution<float> hiss(0.0f, 0.01f);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / 16000.0;
    const bool tone = (i / 8000) % 2 == 0;
    out[i] = tone ? static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 220 * t) + 0.1 * std::sin(2 * std::numbers::pi * 660 * t))
                  : hiss(rng);
  }
  return out;
}

const std::vector<float>& audio() {
  static const std::vector<float> samples = [] {
    std::vector<float> out;
    if (const char* path = std::getenv("MURMEX_VAD_BENCH_AUDIO"); path != nullptr && *path != '\0') {
      std::ifstream in(path, std::ios::binary);
      float sample = 0;
      while (in.read(reinterpret_cast<char*>(&sample), sizeof sample)) out.push_back(sample);
      if (out.size() < kVadFrameSamples) {
        std::fprintf(stderr, "vad_bench: no whole frame in %s\n", path);
        std::exit(1);
      }
    } else {
      out = synthetic_audio();
    }
    out.resize(out.size() / kVadFrameSamples * kVadFrameSamples);
    return out;
  }();
  return samples;
}

std::size_t frame_count() { return audio().size() / kVadFrameSamples; }

std::span<const float> frame_at(std::size_t frame) {
  return std::span<const float>(audio()).subspan(frame * kVadFrameSamples, kVadFrameSamples);
}

void report(benchmark::State& state, std::size_t frames) {
  state.SetItemsProcessed(static_cast<std::int64_t>(frames));
  state.counters["x_real_time"] = benchmark::Counter(static_cast<double>(frames) * 0.030, benchmark::Counter::kIsRate);
}

// The runner alone: one model run per frame, the state carried across the clip.
void BM_SileroModelCompute(benchmark::State& state) {
  murmex::Result<murmex::audio::SileroModel> model = murmex::audio::SileroModel::create(model_path(), 16000);
  if (!model) {
    state.SkipWithError(model.error().c_str());
    return;
  }
  const std::size_t frames = frame_count();
  std::size_t done = 0;
  std::size_t at = 0;
  for (auto _ : state) {
    murmex::Result<float> p = model->compute(frame_at(at));
    benchmark::DoNotOptimize(p);
    if (++at == frames) {
      at = 0;
      model->reset();
    }
    ++done;
  }
  report(state, done);
}
BENCHMARK(BM_SileroModelCompute);

// The detector as the recorder uses it: smoothing over the Silero decision.
void BM_SmoothedSileroPushFrame(benchmark::State& state) {
  auto inner = murmex::audio::SileroVad::create(model_path(), 0.3f);
  if (!inner) {
    state.SkipWithError(inner.error().c_str());
    return;
  }
  murmex::audio::SmoothedVad vad(std::move(inner).value(), 15, 15, 2);
  const std::size_t frames = frame_count();
  std::size_t done = 0;
  std::size_t at = 0;
  for (auto _ : state) {
    auto out = vad.push_frame(frame_at(at));
    benchmark::DoNotOptimize(out);
    if (++at == frames) {
      at = 0;
      vad.reset();
    }
    ++done;
  }
  report(state, done);
}
BENCHMARK(BM_SmoothedSileroPushFrame);

// A backlog of the whole clip, scored as the recorder catches up on it: in
// steps of `step` frames, each looked ahead first when the argument is 1.
void BM_SileroBacklog(benchmark::State& state) {
  murmex::Result<murmex::audio::SileroModel> model = murmex::audio::SileroModel::create(model_path(), 16000);
  if (!model) {
    state.SkipWithError(model.error().c_str());
    return;
  }
  const bool ahead = state.range(0) != 0;
  if (ahead && !model->can_look_ahead()) {
    state.SkipWithError("the model's parts are missing; run scripts/setup_models");
    return;
  }
  const std::size_t step = static_cast<std::size_t>(state.range(1));
  const std::size_t frames = frame_count();
  std::size_t done = 0;
  for (auto _ : state) {
    model->reset();
    for (std::size_t at = 0; at < frames; at += step) {
      const std::size_t n = std::min(step, frames - at);
      if (ahead) {
        if (!model->look_ahead(std::span<const float>(audio()).subspan(at * kVadFrameSamples, n * kVadFrameSamples))) {
          state.SkipWithError("look-ahead failed");
          return;
        }
      }
      for (std::size_t f = at; f < at + n; ++f) {
        murmex::Result<float> p = model->compute(frame_at(f));
        benchmark::DoNotOptimize(p);
      }
      if (model->prepared_frames() != 0) {
        state.SkipWithError("looked-ahead frames were left unused");
        return;
      }
    }
    done += frames;
  }
  report(state, done);
}
BENCHMARK(BM_SileroBacklog)->ArgNames({"look_ahead", "step"})->Args({0, 64})->Args({1, 64})->Args({1, 8});

}  // namespace

BENCHMARK_MAIN();
