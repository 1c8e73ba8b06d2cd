// Feature extraction of the engines on spoken audio: fbank 80 (SenseVoice) and
// log-mel 64 (GigaAM), one utterance per call as the engines compute them.
// Reports x_realtime: seconds of audio per second of compute on this thread.
// Each runs on every instruction-set path this processor has
// (BM_Fbank80/baseline, BM_Fbank80/avx2, ...).
// MURMEX_FEATURES_BENCH_AUDIO names a 16-bit mono 16 kHz WAV file (default: the
// committed sample tests/fixtures/speech/take_two_tablets.wav).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engines/features/mel.h"

namespace {

using murmex::engines::FeaturePath;
using murmex::engines::MelConfig;

std::vector<float> load_audio() {
  std::filesystem::path path;
  if (const char* audio = std::getenv("MURMEX_FEATURES_BENCH_AUDIO")) {
    path = audio;
  } else {
    const char* source = std::getenv("MURMEX_SOURCE_DIR");
    path = std::filesystem::path(source ? source : ".") / "tests/fixtures/speech/take_two_tablets.wav";
  }
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  std::vector<float> samples;
  // Canonical header: the samples follow the "data" chunk's 8-byte head.
  const std::size_t data = bytes.find("data");
  if (data == std::string::npos) return samples;
  for (std::size_t at = data + 8; at + 1 < bytes.size(); at += 2) {
    std::int16_t value;
    std::memcpy(&value, bytes.data() + at, 2);
    samples.push_back(static_cast<float>(value) / 32768.0f);
  }
  return samples;
}

const std::vector<float>& audio() {
  static const std::vector<float> samples = load_audio();
  return samples;
}

void run(benchmark::State& state, const MelConfig& config, FeaturePath path) {
  const std::vector<float>& samples = audio();
  if (samples.empty()) {
    state.SkipWithError("no audio: set MURMEX_SOURCE_DIR or MURMEX_FEATURES_BENCH_AUDIO");
    return;
  }
  for (auto _ : state) {
    auto features = murmex::engines::compute_mel_features(samples, config, path);
    benchmark::DoNotOptimize(features.values.data());
  }
  const double seconds = static_cast<double>(samples.size()) / 16000.0;
  state.counters["x_realtime"] =
      benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

int main(int argc, char** argv) {
  for (const FeaturePath path : murmex::engines::supported_feature_paths()) {
    const std::string suffix = "/" + std::string(murmex::engines::feature_path_name(path));
    benchmark::RegisterBenchmark(("BM_Fbank80" + suffix).c_str(), run, murmex::engines::sense_voice_fbank_config(false), path)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("BM_LogMel64" + suffix).c_str(), run, murmex::engines::gigaam_mel_config(), path)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
