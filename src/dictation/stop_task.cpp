#include "dictation/stop_task.h"

#include <atomic>
#include <chrono>
#include <utility>

#include "audio/wav_reader.h"
#include "audio/wav_writer.h"
#include "common/json_text.h"
#include "common/log.h"
#include "common/number_format.h"
#include "common/runtime.h"
#include "common/thread.h"
#include "common/unicode.h"
#include "delivery/delivery_hooks.h"
#include "delivery/delivery_state.h"
#include "dictation/coordinator.h"
#include "dictation/dictation_events.h"
#include "dictation/output_processing.h"
#include "dictation/transcribe_action.h"
#include "history/history_store.h"
#include "history/usage_counter.h"
#include "platform/events.h"
#include "settings/settings_service.h"
#include "text/phrase_notice.h"
#include "text/text_finishing.h"
#include "transcription/stream_events.h"

namespace murmex::dictation {
namespace {

std::uint64_t word_count(std::string_view text) { return unicode::split_white_space(text).size(); }

// Sends ProcessingFinished once: when finish() has been called as often as
// parts were held (one, unless hold() added more), or else when the last
// holder lets go, however that happens: the task's end, an exception
// unwinding it, a task the runtime never ran, or a paste job the main thread
// dropped unrun. The task and its paste job share it, so a dictation whose
// text waits for the main thread is still processing until the paste ran,
// and one whose history row is committed after the paste request went out
// until the row is in.
class FinishGuard {
 public:
  FinishGuard(AppHandle app, std::function<void(const AppHandle&)> finished)
      : app_(std::move(app)), finished_(std::move(finished)) {}
  FinishGuard(const FinishGuard&) = delete;
  FinishGuard& operator=(const FinishGuard&) = delete;
  ~FinishGuard() { report(); }

  // One more part that must finish before the end is reported.
  void hold() { parts_.fetch_add(1); }
  void finish() {
    if (parts_.fetch_sub(1) == 1) report();
  }

 private:
  void report() {
    if (done_.exchange(true)) return;
    try {
      finished_(app_);
    } catch (...) {
      LOG_ERROR(kActionsLogTarget, "Failed to report the end of processing: {}", describe_current_exception());
    }
  }

  AppHandle app_;
  std::function<void(const AppHandle&)> finished_;
  std::atomic<int> parts_{1};
  std::atomic<bool> done_{false};
};

// The overlay goes, unless a phrase with fields was announced less than the
// notice's show time ago: then it stays until that time is up, or until the
// overlay is shown again meanwhile.
void hide_overlay_by_phrase_hint(const AppHandle& app, text::PhraseNoticeState& notice,
                                 const std::shared_ptr<DictationShell>& shell) {
  const auto hold = notice.take_overlay_hold(text::wall_clock_ms(app));
  if (hold.count() > 0)
    hide_overlay_after_delay(app, shell, shell->overlay_generation(), hold);
  else
    shell->hide_recording_overlay();
}

// Whether the recording file holds exactly the samples that were recorded.
bool verify_recording(Task<Status>& saving, const std::filesystem::path& path, std::size_t samples) {
  Result<Status> saved = saving.wait();
  if (!saved) {
    LOG_ERROR(kActionsLogTarget, "WAV save task panicked: {}", saved.error());
    return false;
  }
  if (!*saved) {
    LOG_ERROR(kActionsLogTarget, "Failed to save WAV file: {}", saved->error());
    return false;
  }
  auto reader = audio::open_wav_reader(path);
  if (!reader) {
    LOG_ERROR(kActionsLogTarget, "WAV verification failed: {}", reader.error());
    return false;
  }
  if (reader->spec().sample_count != samples) {
    LOG_ERROR(kActionsLogTarget, "WAV verification failed: {}",
              fmt::format("WAV sample count mismatch: expected {}, got {}", samples, reader->spec().sample_count));
    return false;
  }
  return true;
}

// Hides the overlay and rests the tray unless a newer dictation has them.
void rest_overlay_and_tray(const DictationServices& s, std::uint64_t dictation) {
  if (!s.dictations->is_latest(dictation)) {
    LOG_DEBUG(kActionsLogTarget, "A newer dictation holds the overlay and tray; leaving them");
    return;
  }
  s.shell->hide_recording_overlay();
  s.shell->update_tray_icon(TrayIconState::Idle);
}

// The parts of one run of the task that its steps share.
struct StopRun {
  const StopTaskServices& services;
  const StopTaskInputs& inputs;
  const DictationServices& s;
  const std::shared_ptr<FinishGuard>& guard;
  // The dictation's settings, read once at the stop and used by every step after it.
  std::shared_ptr<const settings::AppSettings> snapshot = {};
  // The text finishing those settings ask for, and the phrases it expands.
  text::TextFinishing finishing = {};
  std::shared_ptr<const text::PhraseSet> phrases = {};

  bool cancelled() const { return s.recording->current_stop_generation() != inputs.stop_generation; }
  const AppHandle& app() const { return inputs.app; }
  // No newer dictation has begun: the overlay and the tray still show this one.
  bool owns_overlay_and_tray() const { return s.dictations->is_latest(inputs.dictation); }

  // The end of a task that left before transcribing: the live stream goes too.
  void early_end() const {
    s.transcription->cancel_stream_worker();
    plain_end();
  }
  void plain_end() const { rest_overlay_and_tray(s, inputs.dictation); }

  void save_history(const std::string& file_name, std::string text, bool post_process,
                    std::optional<std::string> post_processed, std::optional<std::string> prompt,
                    const char* failure) const {
    auto saved = services.history->save_transcription(file_name, std::move(text), post_process,
                                                      std::move(post_processed), std::move(prompt));
    if (!saved) LOG_ERROR(kActionsLogTarget, "{}: {}", failure, saved.error());
  }

  void run();
  // The transcript finished for delivery: the live stream's final text
  // unless it cleans up to nothing, else a batch transcription of `samples`.
  Result<text::FinishedText> finished_transcript(std::vector<float> samples) const;
  void finish_live_typing(const std::string& transcript, const std::string& file_name, bool verified) const;
  void paste_road(text::FinishedText finished, const std::string& file_name, bool verified) const;
};

void StopRun::run() {
  const AppHandle& app = inputs.app;
  LOG_DEBUG(kActionsLogTarget, "Starting async transcription task for binding: {}", inputs.binding_id);

  snapshot = std::make_shared<const settings::AppSettings>(settings::get_settings(app));
  finishing = text::text_finishing_from(*snapshot, effective_language(s, *snapshot));
  // Live typing types the text as it comes, in the script the engine wrote.
  if (snapshot->live_typing != settings::LiveTypingMode::Off) finishing.script = text::ScriptVariant::Unchanged;
  phrases = services.delivery->phrases();
  const auto started = app.clock().now();
  std::optional<std::vector<float>> stopped =
      s.recording->stop_recording(inputs.binding_id, inputs.stop_generation, *snapshot);
  if (!stopped) {
    LOG_DEBUG(kActionsLogTarget, "No samples retrieved from recording stop");
    return early_end();
  }
  std::vector<float> samples = std::move(*stopped);
  LOG_DEBUG(kActionsLogTarget, "Recording stopped and samples retrieved in {}, sample count: {}",
            format_duration(elapsed_since(app, started)), samples.size());
  if (cancelled()) {
    LOG_DEBUG(kActionsLogTarget, "Transcription operation cancelled after recording stop");
    return early_end();
  }
  if (samples.empty()) {
    LOG_DEBUG(kActionsLogTarget, "Recording produced no audio samples; skipping persistence");
    return early_end();
  }

  // Never an existing name: two dictations in one second keep both recordings.
  const auto& recordings = services.history->recordings_dir();
  const auto unix_seconds =
      std::chrono::duration_cast<std::chrono::seconds>(app.clock().wall_now().time_since_epoch()).count();
  const std::string file_name = history::new_recording_file_name(recordings, unix_seconds);
  const std::filesystem::path path = recordings / file_name;
  const std::size_t sample_count = samples.size();

  // The file is written while the transcript is obtained; the copy is the
  // writer's, the task's own samples go to the batch transcription.
  Runtime& pool = services.runtime ? *services.runtime : app.runtime();
  Task<Status> saving = pool.spawn_blocking(
      [save = services.save_wav, path, copy = samples] { return save(path, copy); });

  const auto transcribing = app.clock().now();
  Result<text::FinishedText> transcript = finished_transcript(std::move(samples));

  const bool verified = verify_recording(saving, path, sample_count);

  if (cancelled()) {
    LOG_DEBUG(kActionsLogTarget, "Transcription operation cancelled before output handling");
    return plain_end();
  }
  if (!transcript) {
    if (cancelled()) {
      LOG_DEBUG(kActionsLogTarget, "Transcription operation cancelled after transcription error");
      return plain_end();
    }
    LOG_ERROR(kActionsLogTarget, "Transcription failed: {}", transcript.error());
    (void)platform::emit(*app.platform().events, TranscriptionErrorEvent{transcript.error()});
    if (verified)
      save_history(file_name, "", inputs.post_process, std::nullopt, std::nullopt,
                   "Failed to save failed history entry");
    return plain_end();
  }

  LOG_DEBUG(kActionsLogTarget, "Transcription completed in {}: {}",
            format_duration(elapsed_since(app, transcribing)), log::redacted(transcript->cleaned));
  if (snapshot->live_typing != settings::LiveTypingMode::Off)
    finish_live_typing(transcript->cleaned, file_name, verified);
  else
    paste_road(std::move(*transcript), file_name, verified);
}

Result<text::FinishedText> StopRun::finished_transcript(std::vector<float> samples) const {
  Result<std::optional<std::string>> live = s.transcription->finalize_live_stream();
  if (!live) return Error{live.error()};
  if (*live) {
    text::FinishedText finished = text::finish_text(std::move(**live), false, finishing, *phrases);
    if (!unicode::trim(finished.cleaned).empty()) return finished;
  }
  Result<transcription::EngineText> batch = s.transcription->transcribe(std::move(samples), *snapshot);
  if (!batch) return Error{batch.error()};
  return text::finish_text(std::move(batch->text), batch->custom_words_in_prompt, finishing, *phrases);
}

void StopRun::finish_live_typing(const std::string& transcript, const std::string& file_name, bool verified) const {
  // Failures are logged inside; the dictation is counted and stored anyway.
  transcription::LiveTypingFinish finish = s.transcription->finish_live_typing(transcript, *snapshot);
  if (services.usage)
    history::record_usage(*services.usage, services.usage->clock().now(), word_count(transcript), finish.phrase_ids);
  // What was typed went into the field piece by piece: nothing counts as post-processed.
  if (verified) save_history(file_name, transcript, false, std::nullopt, std::nullopt, "Failed to save history entry");
  // A newer dictation keeps the overlay and the tray (the plain end leaves them).
  if (!owns_overlay_and_tray()) return plain_end();
  hide_overlay_by_phrase_hint(app(), services.delivery->state->phrase_notice, s.shell);
  s.shell->update_tray_icon(TrayIconState::Idle);
}

void StopRun::paste_road(text::FinishedText finished, const std::string& file_name, bool verified) const {
  const AppHandle& app = inputs.app;
  if (inputs.post_process && owns_overlay_and_tray()) {
    if (inputs.live_stream_shown)
      (void)platform::emit(*app.platform().events,
                           transcription::StreamPhaseEvent::working(transcription::StreamWorkKind::Polishing));
    else
      s.shell->show_recording_overlay("processing");
  }
  if (cancelled()) {
    LOG_DEBUG(kActionsLogTarget, "Transcription operation cancelled before paste");
    return plain_end();
  }
  const std::uint64_t words = word_count(finished.cleaned);
  // A conversion that changed the text is recorded as the processed text,
  // unless post-processing was asked for (which yields nothing in this edition).
  std::optional<std::string> converted;
  if (!inputs.post_process && finished.converted != finished.cleaned) converted = finished.converted;
  const auto save = [&] {
    if (verified)
      save_history(file_name, finished.cleaned, inputs.post_process, std::move(converted), std::nullopt,
                   "Failed to save history entry");
  };
  if (finished.converted.empty()) {
    save();
    return plain_end();
  }

  delivery::PasteRequest request{std::move(finished.plan),
                                 phrases,
                                 app.clock().now(),
                                 [recording = s.recording] { return recording->current_stop_generation(); },
                                 inputs.stop_generation,
                                 words,
                                 [dictations = s.dictations, dictation = inputs.dictation] {
                                   return dictations->is_latest(dictation);
                                 }};
  // The job carries the finish guard: the dictation ends when its text is in.
  // A delivery that goes on after the job (the external script, on the
  // blocking pool) holds the guard through the request and lets go when done.
  request.held_while_delivering = guard;
  request.settings = snapshot;
  // The row is committed below, after the request went out, so the paste
  // does not wait for the disk; the dictation's end waits for both.
  guard->hold();
  auto posted = s.shell->run_on_main_thread([app, paste = services.paste, request = std::move(request), guard = guard,
                                             // Weak: the shell keeps the job, and the services the shell.
                                             dictation = std::weak_ptr(services.dictation), id = inputs.dictation] {
    Task<void> delivering;
    try {
      delivering = paste(app, request);
    } catch (...) {
      LOG_ERROR(kActionsLogTarget, "Paste on the main thread failed: {}", describe_current_exception());
      if (auto services = dictation.lock()) rest_overlay_and_tray(*services, id);
    }
    if (delivering.valid() && !delivering.wait_for(Clock::Duration::zero())) return;
    guard->finish();
  });
  // `finished.plan` has gone into the request; the texts the row keeps have not.
  save();
  guard->finish();
  if (!posted) {
    LOG_ERROR(kActionsLogTarget, "Failed to run paste on main thread: {}", posted.error());
    return plain_end();
  }
  // From here the overlay, the tray and the usage count are the paste's business.
}

StopTaskServices with_defaults(StopTaskServices services) {
  if (!services.save_wav) services.save_wav = audio::save_wav_file;
  if (!services.paste) {
    services.paste = [ports = services.delivery](const AppHandle& app, const delivery::PasteRequest& request) {
      return delivery::paste_transcription(app, *ports, request);
    };
  }
  return services;
}

class RuntimeStopTaskLauncher final : public StopTaskLauncher {
 public:
  explicit RuntimeStopTaskLauncher(StopTaskServices services) : services_(with_defaults(std::move(services))) {}

  void spawn(StopTaskInputs inputs) override {
    auto guard = std::make_shared<FinishGuard>(inputs.app, services_.processing_finished);
    Runtime& pool = services_.runtime ? *services_.runtime : inputs.app.runtime();
    // The handle is dropped: nobody waits for the task. The guard goes with
    // the task, so it reports even when the task is dropped unrun.
    (void)pool.spawn_blocking([services = services_, inputs = std::move(inputs), guard = std::move(guard)]() mutable {
      StopRun{services, inputs, *services.dictation, guard}.run();
    });
  }

 private:
  StopTaskServices services_;
};

}  // namespace

std::shared_ptr<StopTaskLauncher> make_stop_task_launcher(StopTaskServices services) {
  return std::make_shared<RuntimeStopTaskLauncher>(std::move(services));
}

namespace {

class CounterUsage final : public delivery::UsageRecorder {
 public:
  explicit CounterUsage(std::shared_ptr<history::UsageCounter> counter) : counter_(std::move(counter)) {}
  void record_usage(Clock::WallTime, std::uint64_t word_count, std::vector<std::int64_t> phrase_ids) override {
    history::record_usage(*counter_, counter_->clock().now(), word_count, phrase_ids);
  }

 private:
  std::shared_ptr<history::UsageCounter> counter_;
};

}  // namespace

std::shared_ptr<delivery::UsageRecorder> counter_usage_recorder(std::shared_ptr<history::UsageCounter> counter) {
  return std::make_shared<CounterUsage>(std::move(counter));
}

}  // namespace murmex::dictation
