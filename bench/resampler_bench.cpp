// Device audio (48 kHz stereo, 10 ms callbacks) to 16 kHz mono frames, against
// libsoxr called directly on the same input with the same settings.
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <soxr.h>

#include "audio/frame_resampler.h"

namespace {

constexpr std::uint32_t kDeviceRate = 48000;
constexpr std::size_t kDeviceChunk = 480;  // frames per capture callback
constexpr double kSeconds = 10.0;

// Ten seconds of stereo with some tones and noise, interleaved.
const std::vector<float>& stereo_input() {
  static const std::vector<float> input = [] {
    const auto frames = static_cast<std::size_t>(kDeviceRate * kSeconds);
    std::vector<float> v(frames * 2);
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    for (std::size_t i = 0; i < frames; ++i) {
      const double t = static_cast<double>(i) / kDeviceRate;
      const float voice = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 220 * t) +
                                             0.1 * std::sin(2 * std::numbers::pi * 1750 * t));
      v[2 * i] = voice + noise(rng);
      v[2 * i + 1] = 0.8f * voice + noise(rng);
    }
    return v;
  }();
  return input;
}

void downmix(const float* stereo, std::size_t frames, float* mono) {
  for (std::size_t i = 0; i < frames; ++i) mono[i] = 0.5f * (stereo[2 * i] + stereo[2 * i + 1]);
}

void set_counters(benchmark::State& state) {
  state.counters["x_realtime"] = benchmark::Counter(kSeconds * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}

void BM_FrameResampler(benchmark::State& state) {
  const auto& input = stereo_input();
  auto resampler = murmex::audio::FrameResampler::create(kDeviceRate, 16000, std::chrono::milliseconds(30)).value();
  std::vector<float> mono(kDeviceChunk);
  float checksum = 0;
  auto sink = [&](std::span<const float> frame) { checksum += frame[0] + frame[frame.size() - 1]; };
  for (auto _ : state) {
    for (std::size_t at = 0; at < input.size(); at += 2 * kDeviceChunk) {
      downmix(input.data() + at, kDeviceChunk, mono.data());
      resampler.push(mono, sink);
    }
    benchmark::DoNotOptimize(checksum);
  }
  set_counters(state);
}
BENCHMARK(BM_FrameResampler)->Unit(benchmark::kMillisecond);

soxr_t make_soxr() {
  soxr_error_t error = nullptr;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  return soxr_create(kDeviceRate, 16000, 1, &error, &io, &quality, &runtime);
}

// libsoxr fed each callback's samples as they come, no framing.
void BM_SoxrDirectPerCallback(benchmark::State& state) {
  const auto& input = stereo_input();
  soxr_t soxr = make_soxr();
  std::vector<float> mono(kDeviceChunk);
  std::vector<float> out(4096);
  float checksum = 0;
  for (auto _ : state) {
    for (std::size_t at = 0; at < input.size(); at += 2 * kDeviceChunk) {
      downmix(input.data() + at, kDeviceChunk, mono.data());
      std::size_t in_done = 0, out_done = 0;
      soxr_process(soxr, mono.data(), mono.size(), &in_done, out.data(), out.size(), &out_done);
      if (out_done > 0) checksum += out[0] + out[out_done - 1];
    }
    benchmark::DoNotOptimize(checksum);
  }
  soxr_delete(soxr);
  set_counters(state);
}
BENCHMARK(BM_SoxrDirectPerCallback)->Unit(benchmark::kMillisecond);

// libsoxr given the whole ten seconds in one call: its best case.
void BM_SoxrDirectWholeBuffer(benchmark::State& state) {
  const auto& input = stereo_input();
  soxr_t soxr = make_soxr();
  std::vector<float> mono(input.size() / 2);
  std::vector<float> out(mono.size() / 3 + 4096);
  float checksum = 0;
  for (auto _ : state) {
    downmix(input.data(), mono.size(), mono.data());
    std::size_t in_done = 0, out_done = 0;
    soxr_process(soxr, mono.data(), mono.size(), &in_done, out.data(), out.size(), &out_done);
    if (out_done > 0) checksum += out[0] + out[out_done - 1];
    benchmark::DoNotOptimize(checksum);
  }
  soxr_delete(soxr);
  set_counters(state);
}
BENCHMARK(BM_SoxrDirectWholeBuffer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
