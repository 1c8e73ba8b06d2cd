// What a batch transcription costs outside the engine: 60 s of audio through
// TranscriptionManager::transcribe (settings read, language resolution,
// check-out and hand-back of the engine, clean-up, logging decisions) beside
// the same loaded speech-library engine called directly with the same samples,
// in the same run. The stand-in library reads every sample, as a recogniser
// would. The report's difference of the two is the manager's own cost.
#include <vector>

#include <benchmark/benchmark.h>

#include "engines/native/native_engine.h"
#include "engines/native/native_run.h"
#include "engines/speech_engine.h"
#include "transcription/testing/manager_harness.h"

namespace {

using namespace murmex;
using transcription::testing::ManagerHarness;

constexpr std::size_t kSixtySeconds = 60 * 16000;

struct Setup {
  Setup() {
    harness.add_model("bench", transcription::testing::speech_model("take two tablets daily with food"));
    if (!harness.manager->load_model("bench", std::nullopt)) std::abort();
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i % 97) / 97.0f - 0.5f;
  }
  ManagerHarness harness;
  std::vector<float> samples = std::vector<float>(kSixtySeconds);
};

Setup& setup() {
  static Setup s;
  return s;
}

void BM_ManagerTranscribe60s(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<float> copy = s.samples;  // transcribe takes its own buffer
    state.ResumeTiming();
    auto text = s.harness.manager->transcribe(std::move(copy));
    if (!text) state.SkipWithError(text.error().c_str());
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_ManagerTranscribe60s)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_EngineDirect60s(benchmark::State& state) {
  Setup& s = setup();
  engines::native::TranscribeCppSession* session = nullptr;
  {
    transcription::EngineLock slot = s.harness.manager->lock_engine();
    session = dynamic_cast<engines::native::NativeEngine&>(*slot.slot()).session();
  }
  engines::native::RunParams params;  // what the manager passes for this model
  for (auto _ : state) {
    auto run = engines::native::run_batch(*session, s.samples, params);
    if (!run) state.SkipWithError(run.error().display().c_str());
    benchmark::DoNotOptimize(run);
  }
}
BENCHMARK(BM_EngineDirect60s)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
