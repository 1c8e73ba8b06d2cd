#include "dictation/transcribe_action.h"

#include "audio/access_denied.h"
#include "audio/feedback_sounds.h"
#include "common/log.h"
#include "common/number_format.h"
#include "common/runtime.h"
#include "common/unicode.h"
#include "delivery/delivery_state.h"
#include "dictation/dictation_events.h"
#include "platform/events.h"
#include "settings/settings_service.h"
#include "text/phrase_notice.h"
#include "transcription/stream_events.h"

namespace murmex::dictation {
namespace {

// The start sound to its end, then the mute: the sound itself is never muted.
// It runs on the blocking pool: a dictation starts no thread of its own.
void start_feedback(const AppHandle& app, std::shared_ptr<RecordingControl> recording, bool announce) {
  (void)app.runtime().spawn_blocking([app, recording, announce] {
    if (announce) LOG_DEBUG(kActionsLogTarget, "Handling delayed audio feedback/mute sequence");
    audio::play_feedback_sound_blocking(app, audio::FeedbackSound::Start);
    recording->apply_mute_while_recording();
  });
}

// A recording or streaming overlay starts afresh: the phrase announced near
// the end of an earlier dictation no longer keeps it up.
void show_fresh_overlay(const DictationServices& s, std::string_view state) {
  s.delivery->phrase_notice.last_field_notice_ms.store(0);
  s.shell->show_recording_overlay(state);
}

// The overlay's error card of `kind`, hidden again after a while; none when
// the overlay is off.
void show_error_card(const AppHandle& app, const DictationServices& s, const std::string& kind) {
  if (settings::get_settings(app).overlay_style == settings::OverlayStyle::None) {
    s.shell->hide_recording_overlay();
    return;
  }
  s.shell->show_recording_overlay("error");
  const auto generation = s.shell->overlay_generation();
  (void)platform::emit_to(*app.platform().events, "recording_overlay", OverlayErrorEvent{std::string(kind)});
  hide_overlay_after_delay(app, s.shell, generation, kErrorCardTime);
}

}  // namespace

void report_microphone_lost(const AppHandle& app, const DictationServices& services, std::string_view error) {
  if (!services.recording->recording_in_progress()) return;
  LOG_WARN(kActionsLogTarget, "The microphone went away during a recording: {}", error);
  show_error_card(app, services, "no_input_device");
}

std::string classify_recording_error(std::string_view error_text) {
  if (audio::classify_access_denied(error_text)) return "microphone_permission_denied";
  const std::string lower = unicode::to_lower(error_text);
  if (lower.find("no input device found") != std::string::npos ||
      (lower.find("failed to fetch preferred config") != std::string::npos &&
       lower.find("coreaudio") != std::string::npos))
    return "no_input_device";
  return "unknown";
}

void hide_overlay_after_delay(const AppHandle& app, std::shared_ptr<DictationShell> shell, std::uint64_t generation,
                              Clock::Duration delay) {
  app.clock().schedule(delay, [shell = std::move(shell), generation] {
    if (shell->overlay_generation() == generation) shell->hide_recording_overlay();
  });
}

void TranscribeAction::start(const AppHandle& app, std::string_view binding_id, std::string_view) {
  const auto started = app.clock().now();
  LOG_DEBUG(kActionsLogTarget, "TranscribeAction::start called for binding: {}", binding_id);
  const auto& s = *services_;
  // Before the first model is chosen (a first run still on its setup page)
  // a recording could only end in a transcription that fails: the press is
  // let go here, before the tray, the overlay or the microphone move.
  if (settings::get_settings(app).selected_model.empty()) {
    LOG_INFO(kActionsLogTarget, "No speech model is chosen yet; the press of {} starts no recording", binding_id);
    return;
  }
  // From here the overlay and the tray are this dictation's.
  s.dictations->begin();

  // The model load and the recorder's warm-up run beside this press (the
  // warm-up on the blocking pool), so the microphone opens without waiting
  // for either.
  auto mark = app.clock().now();
  s.transcription->initiate_model_load();
  (void)app.runtime().spawn_blocking([recording = s.recording] {
    if (auto ready = recording->ensure_recorder(); !ready.ok()) LOG_DEBUG(kActionsLogTarget, "VAD pre-load failed: {}", ready.error());
  });
  const auto model_kickoff = format_duration(elapsed_since(app, mark));

  const std::string binding(binding_id);
  mark = app.clock().now();
  s.shell->update_tray_icon(TrayIconState::Recording);
  const auto tray = format_duration(elapsed_since(app, mark));

  mark = app.clock().now();
  const auto settings = settings::get_settings(app);
  const bool always_on = settings.always_on_microphone;
  bool streaming = false;
  if (auto model = s.models(settings.selected_model); model && model->supports_streaming) {
    s.transcription->start_stream();
    streaming = true;
  }
  const audio::VadMode vad_mode = !settings.vad_enabled ? audio::VadMode::Off
                                  : streaming           ? audio::VadMode::Streaming
                                                        : audio::VadMode::Normal;
  const auto stream_plan = format_duration(elapsed_since(app, mark));

  mark = app.clock().now();
  switch (settings.overlay_style) {
    case settings::OverlayStyle::None:
      break;
    case settings::OverlayStyle::Minimal: show_fresh_overlay(s, "recording"); break;
    case settings::OverlayStyle::Live: show_fresh_overlay(s, streaming ? "streaming" : "recording"); break;
  }
  const auto overlay = format_duration(elapsed_since(app, mark));
  LOG_DEBUG(kActionsLogTarget, "start-path pre-recording steps: model_kickoff={} tray={} settings+stream_plan={} overlay={}",
            model_kickoff, tray, stream_plan, overlay);
  LOG_DEBUG(kActionsLogTarget, "Microphone mode - always_on: {}", always_on);

  Status recording;
  if (always_on) {
    // The stream is already open: the sound need not wait for the recorder.
    LOG_DEBUG(kActionsLogTarget, "Always-on mode: Playing audio feedback immediately");
    start_feedback(app, s.recording, false);
    recording = s.recording->try_start_recording(binding, vad_mode);
    if (!recording.ok()) LOG_DEBUG(kActionsLogTarget, "Recording failed: {}", recording.error());
  } else {
    LOG_DEBUG(kActionsLogTarget, "On-demand mode: Starting recording first, then audio feedback");
    const auto opening = app.clock().now();
    recording = s.recording->try_start_recording(binding, vad_mode);
    if (recording.ok()) {
      LOG_DEBUG(kActionsLogTarget, "Recording started in {}", format_duration(elapsed_since(app, opening)));
      app.clock().schedule(kOnDemandFeedbackDelay, [app, rec = s.recording] { start_feedback(app, rec, true); });
    } else {
      LOG_DEBUG(kActionsLogTarget, "Failed to start recording: {}", recording.error());
    }
  }

  if (recording.ok()) {
    (void)platform::emit(*app.platform().events, DictationStateEvent{true});
    s.cancel_hotkey->register_cancel_shortcut(binding);
  } else {
    report_start_failure(app, recording.error());
  }
  LOG_DEBUG(kActionsLogTarget, "TranscribeAction::start completed in {}",
            format_duration(elapsed_since(app, started)));
}

void TranscribeAction::report_start_failure(const AppHandle& app, const std::string& error) {
  const auto& s = *services_;
  s.transcription->cancel_stream_worker();
  s.shell->update_tray_icon(TrayIconState::Idle);
  const std::string kind = classify_recording_error(error);
  show_error_card(app, s, kind);
  (void)platform::emit(*app.platform().events, RecordingErrorEvent{kind, std::string(error)});
}

void TranscribeAction::stop(const AppHandle& app, std::string_view binding_id, std::string_view) {
  const auto& s = *services_;
  (void)platform::emit(*app.platform().events, DictationStateEvent{false});
  s.cancel_hotkey->unregister_cancel_shortcut();
  const auto started = app.clock().now();
  LOG_DEBUG(kActionsLogTarget, "TranscribeAction::stop called for binding: {}", binding_id);

  s.shell->update_tray_icon(TrayIconState::Transcribing);
  const auto settings = settings::get_settings(app);
  const bool live_stream_shown =
      settings.overlay_style == settings::OverlayStyle::Live && s.transcription->stream_began();
  if (live_stream_shown) {
    // The live card stays; it only learns that the words are being finished.
    (void)platform::emit(*app.platform().events,
                         transcription::StreamPhaseEvent::working(transcription::StreamWorkKind::Transcribing));
  } else if (settings.overlay_style != settings::OverlayStyle::None) {
    s.shell->show_recording_overlay("transcribing");
  }
  // Unmuted before the stop sound, so the user hears it.
  s.recording->remove_mute();
  audio::play_feedback_sound(app, audio::FeedbackSound::Stop);

  s.stop_task->spawn(StopTaskInputs{app, std::string(binding_id), s.recording->current_stop_generation(),
                                    post_process_, live_stream_shown, s.dictations->latest()});
  LOG_DEBUG(kActionsLogTarget, "TranscribeAction::stop completed in {}",
            format_duration(elapsed_since(app, started)));
}

}  // namespace murmex::dictation
