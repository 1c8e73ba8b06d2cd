// The level meter on ten seconds of microphone audio in 10 ms callbacks, at the
// common device rates.
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "audio/visualizer.h"

namespace {

constexpr double kSeconds = 10.0;

void BM_Visualizer(benchmark::State& state) {
  const auto rate = static_cast<std::uint32_t>(state.range(0));
  const std::size_t chunk = rate / 100;
  std::vector<float> input(static_cast<std::size_t>(rate * kSeconds));
  std::mt19937 rng(3);
  std::normal_distribution<float> noise(0.0f, 0.05f);
  for (std::size_t i = 0; i < input.size(); ++i)
    input[i] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 700 * static_cast<double>(i) / rate)) + noise(rng);

  murmex::audio::Visualizer meter(rate);
  float checksum = 0;
  std::size_t vectors = 0;
  for (auto _ : state) {
    for (std::size_t at = 0; at + chunk <= input.size(); at += chunk) {
      if (auto levels = meter.feed(std::span(input).subspan(at, chunk))) {
        checksum += (*levels)[3];
        ++vectors;
      }
    }
    benchmark::DoNotOptimize(checksum);
  }
  state.counters["x_realtime"] =
      benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["vectors_per_s_audio"] =
      static_cast<double>(vectors) / (kSeconds * static_cast<double>(state.iterations()));
}
BENCHMARK(BM_Visualizer)->Arg(16000)->Arg(44100)->Arg(48000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
