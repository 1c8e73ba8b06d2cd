// From the release of the dictation hotkey to the paste request reaching the
// main thread, through the whole program on the simulated desktop (keyboard
// hook, coordinator, stop entry, stop task, recorder stop, WAV file,
// transcription, output processing, main-thread post), with the speech
// engine's own time taken out. The history row is committed after the paste
// request went out; its stages are reported beside the path. The fixed waits
// are set to zero through the settings (extra recording tail, paste delay, no
// feedback sounds), and the flow's clock makes any remaining sleep free; the
// engine's time is the median of the same engine called directly on the same
// samples in the same run (the peer), subtracted from the transcription call.
// Each stage is reported as its median in microseconds.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "audio/wav_writer.h"
#include "assembly/testing/dictation_flow.h"
#include "delivery/paste_delivery.h"
#include "dictation/output_processing.h"
#include "engines/native/native_engine.h"
#include "engines/native/native_run.h"
#include "common/log.h"
#include "history/history_records.h"
#include "engines/speech_engine.h"

namespace {

using namespace murmex;
using assembly::testing::DictationFlow;
using assembly::testing::TranscriptionRelay;
using Stamp = Clock::TimePoint;

// The instants of one dictation, on the real monotonic clock.
struct Stamps {
  std::mutex mutex;
  std::map<std::string, Stamp> at;
  std::vector<float> samples;

  void mark(const std::string& name) {
    const Stamp now = system_clock()->now();
    std::lock_guard lock(mutex);
    at.emplace(name, now);
  }
  void clear() {
    std::lock_guard lock(mutex);
    at.clear();
  }
  bool has(const std::string& name) {
    std::lock_guard lock(mutex);
    return at.count(name) != 0;
  }
  // Negative when either instant is missing.
  double us(const std::string& from, const std::string& to) {
    std::lock_guard lock(mutex);
    if (!at.count(from) || !at.count(to)) {
      std::fprintf(stderr, "missing %s or %s\n", from.c_str(), to.c_str());
      return -1.0;
    }
    return std::chrono::duration<double, std::micro>(at.at(to) - at.at(from)).count();
  }
};

class ProbeRecording final : public dictation::RecordingControl {
 public:
  ProbeRecording(std::shared_ptr<dictation::RecordingControl> inner, Stamps& stamps)
      : inner_(std::move(inner)), stamps_(stamps) {}
  Status ensure_recorder() override { return inner_->ensure_recorder(); }
  Status try_start_recording(std::string_view binding_id, audio::VadMode mode) override {
    return inner_->try_start_recording(binding_id, mode);
  }
  bool recording_in_progress() const override { return inner_->recording_in_progress(); }
  std::uint64_t current_stop_generation() const override { return inner_->current_stop_generation(); }
  void cancel_recording() override { inner_->cancel_recording(); }
  std::optional<std::vector<float>> stop_recording(std::string_view binding_id, std::uint64_t generation,
                                                   const settings::AppSettings& settings) override {
    stamps_.mark("stop_recording.begin");
    auto samples = inner_->stop_recording(binding_id, generation, settings);
    stamps_.mark("stop_recording.end");
    if (samples) {
      std::lock_guard lock(stamps_.mutex);
      stamps_.samples = *samples;
    }
    return samples;
  }
  void apply_mute_while_recording() override { inner_->apply_mute_while_recording(); }
  void remove_mute() override { inner_->remove_mute(); }

 private:
  std::shared_ptr<dictation::RecordingControl> inner_;
  Stamps& stamps_;
};

class ProbeTranscription final : public TranscriptionRelay {
 public:
  ProbeTranscription(std::shared_ptr<dictation::TranscriptionControl> inner, Stamps& stamps)
      : TranscriptionRelay(std::move(inner)), stamps_(stamps) {}
  Result<transcription::EngineText> transcribe(std::vector<float> samples,
                                               const settings::AppSettings& settings) override {
    stamps_.mark("transcribe.begin");
    auto text = inner_->transcribe(std::move(samples), settings);
    stamps_.mark("transcribe.end");
    return text;
  }

 private:
  Stamps& stamps_;
};

class ProbeShell final : public dictation::DictationShell {
 public:
  ProbeShell(std::shared_ptr<dictation::DictationShell> inner, Stamps& stamps)
      : inner_(std::move(inner)), stamps_(stamps) {}
  void update_tray_icon(dictation::TrayIconState state) override {
    // The stop entry's first visible step.
    if (state == dictation::TrayIconState::Transcribing) stamps_.mark("stop_entry");
    inner_->update_tray_icon(state);
  }
  void show_recording_overlay(std::string_view state) override { inner_->show_recording_overlay(state); }
  void hide_recording_overlay() override { inner_->hide_recording_overlay(); }
  std::uint64_t overlay_generation() const override { return inner_->overlay_generation(); }
  void show_main_window() override { inner_->show_main_window(); }
  void offer_deep_link(std::string_view argument) override { inner_->offer_deep_link(argument); }
  Status run_on_main_thread(std::function<void()> job) override {
    stamps_.mark("post");
    return inner_->run_on_main_thread(std::move(job));
  }

 private:
  std::shared_ptr<dictation::DictationShell> inner_;
  Stamps& stamps_;
};

class ProbeLauncher final : public dictation::StopTaskLauncher {
 public:
  ProbeLauncher(std::shared_ptr<dictation::StopTaskLauncher> inner, Stamps& stamps)
      : inner_(std::move(inner)), stamps_(stamps) {}
  void spawn(dictation::StopTaskInputs inputs) override {
    stamps_.mark("spawn");
    inner_->spawn(std::move(inputs));
  }

 private:
  std::shared_ptr<dictation::StopTaskLauncher> inner_;
  Stamps& stamps_;
};

// Marks the instants that only the log shows, inside the stop task and the
// history save; only these two targets are formatted.
class LogMarks final : public log::Output {
 public:
  explicit LogMarks(Stamps& stamps) : stamps_(stamps) {}
  bool enabled(log::Level level, std::string_view target) const override {
    return level <= log::Level::Debug &&
           (target == "murmex_app_lib::actions" || target == "murmex_app_lib::managers::history");
  }
  void write(const log::Record& record) override {
    const std::string_view message = record.message;
    if (message.starts_with("Transcription completed in")) stamps_.mark("transcript_ready");
    if (message.starts_with("Saved history entry with id")) stamps_.mark("history_inserted");
  }

 private:
  Stamps& stamps_;
};

double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : 0.5 * (values[mid - 1] + values[mid]);
}

// The program's stop task with its file write and its paste timed, and its
// launch marked.
assembly::testing::FlowOptions timed_stop_task(Stamps& stamps) {
  assembly::testing::FlowOptions options;
  options.parts = [&stamps](assembly::DictationParts& parts) {
    parts.stop_task =
        [&stamps](dictation::StopTaskServices stop_services) -> std::shared_ptr<dictation::StopTaskLauncher> {
      stop_services.save_wav = [&stamps](const std::filesystem::path& path, std::span<const float> samples) {
        stamps.mark("wav.begin");
        auto saved = audio::save_wav_file(path, samples);
        stamps.mark("wav.end");
        return saved;
      };
      stop_services.paste = [&stamps, ports = stop_services.delivery](const AppHandle& app,
                                                                      const delivery::PasteRequest& request) {
        stamps.mark("paste");
        return delivery::paste_transcription(app, *ports, request);
      };
      return std::make_shared<ProbeLauncher>(dictation::make_stop_task_launcher(std::move(stop_services)), stamps);
    };
  };
  return options;
}

// One flow for the whole run: the stand-in speech library's scripted model.
struct Setup {
  Setup() {
    auto& services = *flow.services;
    services.recording = std::make_shared<ProbeRecording>(services.recording, stamps);
    services.transcription = std::make_shared<ProbeTranscription>(services.transcription, stamps);
    services.shell = std::make_shared<ProbeShell>(services.shell, stamps);
    flow.observe_events([this](std::string_view event) {
      if (event == history::kHistoryUpdateEvent) stamps.mark("history_saved");
    });
    speech = flow.speech("Patient stable, follow up.");
    log::add_output(marks);
  }
  Stamps stamps;
  std::shared_ptr<LogMarks> marks = std::make_shared<LogMarks>(stamps);
  DictationFlow flow{timed_stop_task(stamps)};
  std::vector<float> speech;
};

Setup& setup() {
  static Setup s;
  return s;
}

// The engine call alone, on the samples of the last dictation.
double engine_call_us(Setup& s, int runs) {
  engines::native::TranscribeCppSession* session = nullptr;
  {
    transcription::EngineLock slot = s.flow.transcription->lock_engine();
    session = dynamic_cast<engines::native::NativeEngine&>(*slot.slot()).session();
  }
  std::vector<float> samples;
  {
    std::lock_guard lock(s.stamps.mutex);
    samples = s.stamps.samples;
  }
  engines::native::RunParams params;
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto began = system_clock()->now();
    auto run = engines::native::run_batch(*session, samples, params);
    times.push_back(std::chrono::duration<double, std::micro>(system_clock()->now() - began).count());
    if (!run) std::abort();
    benchmark::DoNotOptimize(run);
  }
  return median(times);
}

// The two steps between the transcript and the post, each called alone as
// the stop task calls them, for the split of their joint stage.
template <typename Step>
double step_us(int runs, Step step) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto began = system_clock()->now();
    step();
    times.push_back(std::chrono::duration<double, std::micro>(system_clock()->now() - began).count());
  }
  return median(times);
}

// Arguments: lazy_close 1 keeps the microphone stream open after the
// recording, 0 closes it as the recording stops; vad 0 turns the voice-activity
// filter off; paced 1 speaks at the speech's own pace, 0 feeds it at once. Fed
// at once, the speech is queued faster than the Silero model takes it, so with
// the filter on stop_recording also waits for the model to catch up; paced, the
// model meets the audio as a microphone delivers it.
void BM_ReleaseToPaste(benchmark::State& state) {
  Setup& s = setup();
  s.flow.settings([&](settings::AppSettings& settings) {
    settings.lazy_stream_close = state.range(0) != 0;
    settings.vad_enabled = state.range(1) != 0;
  });
  std::map<std::string, std::vector<double>> stages;
  std::vector<double> totals;
  std::vector<double> transcribe_calls;
  for (auto _ : state) {
    state.PauseTiming();
    s.stamps.clear();
    const bool paced = state.range(2) != 0;
    if (!s.flow.start_dictation() || !(paced ? s.flow.speak_at_pace(s.speech) : s.flow.speak(s.speech))) {
      state.SkipWithError("the dictation did not record");
      break;
    }
    state.ResumeTiming();
    s.stamps.mark("release");
    s.flow.stop_dictation();
    if (!s.flow.wait_until([&] { return s.stamps.has("paste"); })) {
      state.SkipWithError("no paste request reached the main thread");
      break;
    }
    state.PauseTiming();
    if (!s.flow.wait_for_rest()) {
      state.SkipWithError("the dictation did not come to rest");
      break;
    }
    const std::string expected = "Patient stable, Follow up in [weeks] weeks, check ***.";
    if (s.flow.field->text() != expected) {
      state.SkipWithError(("the field holds " + s.flow.field->text()).c_str());
      break;
    }
    s.flow.field->set_text("");
    auto& t = s.stamps;
    stages["1 coordinator hand-off (release to stop entry)"].push_back(t.us("release", "stop_entry"));
    stages["2 stop entry (to stop task spawned)"].push_back(t.us("stop_entry", "spawn"));
    stages["3 stop task start (to stop_recording)"].push_back(t.us("spawn", "stop_recording.begin"));
    stages["4 stop_recording"].push_back(t.us("stop_recording.begin", "stop_recording.end"));
    stages["5 WAV write (beside the transcription)"].push_back(t.us("wav.begin", "wav.end"));
    stages["6 to transcription call"].push_back(t.us("stop_recording.end", "transcribe.begin"));
    transcribe_calls.push_back(t.us("transcribe.begin", "transcribe.end"));
    stages["8 output processing (to post)"].push_back(t.us("transcribe.end", "post"));
    stages["8.1 WAV wait and check"].push_back(t.us("transcribe.end", "transcript_ready"));
    stages["8.2 output processing to post"].push_back(t.us("transcript_ready", "post"));
    stages["9 post to main thread"].push_back(t.us("post", "paste"));
    // After the paste request, off the measured path: the row's commit and its event.
    stages["10 history row committed (after the post)"].push_back(t.us("post", "history_inserted"));
    stages["11 history clean-up and event"].push_back(t.us("history_inserted", "history_saved"));
    totals.push_back(t.us("release", "paste"));
    state.ResumeTiming();
  }
  if (totals.empty()) return;
  const double engine = engine_call_us(s, 50);
  const std::string transcript = "Patient stable, follow up";
  const double output_processing = step_us(20, [&] {
    auto out = dictation::process_transcription_output(*s.flow.app, *s.flow.services, transcript, false);
    benchmark::DoNotOptimize(out);
  });
  const std::string file_name = s.flow.history_rows().front().file_name;
  const double history_save = step_us(20, [&] {
    auto saved = s.flow.history->save_transcription(file_name, transcript, false, std::nullopt, std::nullopt);
    if (!saved) std::abort();
  });
  state.counters["8a output processing alone us"] = output_processing;
  state.counters["8b history save alone us"] = history_save;
  const double transcribe = median(transcribe_calls);
  for (auto& [name, values] : stages) state.counters[name + " us"] = median(values);
  state.counters["7 transcription call overhead (call minus engine) us"] = transcribe - engine;
  state.counters["total release to paste us"] = median(totals);
  state.counters["total minus engine us"] = median(totals) - engine;
  state.counters["peer: engine call alone us"] = engine;
  state.counters["ratio (total minus engine) / engine"] = (median(totals) - engine) / engine;
}
BENCHMARK(BM_ReleaseToPaste)->Unit(benchmark::kMillisecond)->Iterations(40)->ArgNames({"lazy_close", "vad", "paced"})
    ->Args({0, 1, 0})
    ->Args({1, 1, 0})
    ->Args({0, 0, 0});
// Speaking at the speech's pace takes its length per dictation: fewer rounds.
BENCHMARK(BM_ReleaseToPaste)->Unit(benchmark::kMillisecond)->Iterations(12)->ArgNames({"lazy_close", "vad", "paced"})
    ->Args({0, 1, 1})
    ->Args({1, 1, 1})
    ->Args({0, 0, 1});

}  // namespace

BENCHMARK_MAIN();
