#include "delivery/live_field_stream.h"

#include <algorithm>

#include "common/log.h"
#include "delivery/delivery_hooks.h"
#include "text/delivery_plan.h"
#include "delivery/delivery_state.h"
#include "settings/settings_service.h"
#include "text/phrase_notice.h"
#include "text/transcript_cleanup.h"

namespace murmex::delivery {

LiveTypingParams live_typing_params(const settings::AppSettings& settings) {
  switch (settings.live_typing) {
    case settings::LiveTypingMode::Smooth:
      return {true, settings.field_stream_throttle_ms, settings.field_stream_char_delay_ms};
    case settings::LiveTypingMode::Compatible:
      return {true, std::max<std::uint64_t>(settings.field_stream_throttle_ms, 250),
              std::max<std::uint64_t>(settings.field_stream_char_delay_ms, 20)};
    case settings::LiveTypingMode::Off:
      break;
  }
  return {};
}

FieldStreamState new_field_stream_state(const settings::AppSettings& settings) {
  FieldStreamState state;
  state.spoken_punctuation = settings.punctuation_mode == settings::DictationPunctuation::Spoken;
  state.layout_commands = state.spoken_punctuation || settings.voice_layout_commands;
  state.field_auto_jump = settings.field_auto_jump;
  return state;
}

LiveFieldStream::LiveFieldStream(AppHandle app, std::shared_ptr<FieldInjector> injector, PhraseSource phrases)
    : app_(std::move(app)),
      injector_(std::move(injector)),
      phrases_(std::move(phrases)),
      settings_(settings::get_settings(app_)),
      params_(live_typing_params(settings_)),
      state_(new_field_stream_state(settings_)) {}

void LiveFieldStream::send(const text::PhraseExpansion& pieces, bool paste_text) {
  for (const auto& piece : pieces) {
    if (piece.jump)
      injector_->send_field_command(*piece.jump, /*check_generation=*/true);
    else if (piece.text.empty())
      continue;
    else if (paste_text || piece.inserted)
      injector_->send_paste(piece.text);
    else
      injector_->send_type(piece.text, params_.char_delay_ms);
  }
}

void LiveFieldStream::on_committed(std::string_view committed, std::chrono::milliseconds speech_pause,
                                   std::chrono::milliseconds since_change) {
  if (!params_.on) return;
  auto now = app_.clock().now();
  if (last_write_ && now - *last_write_ < std::chrono::milliseconds(params_.throttle_ms)) return;
  StreamFlags flags;
  flags.pause = speech_pause >= kPauseMs || since_change >= kUnchangedPauseMs;
  flags.long_pause = speech_pause >= kLongPauseMs;
  flags.punctuation_ends_word = flags.eager = true;
  auto phrases = phrases_();
  auto pieces = field_stream_run(state_, committed, *phrases, flags, settings_);
  bool writes = std::any_of(pieces.begin(), pieces.end(), [](const auto& p) { return p.jump || !p.text.empty(); });
  if (!writes) return;
  auto ids = collect_inserted_phrase_ids(pieces);
  phrase_ids_.insert(phrase_ids_.end(), ids.begin(), ids.end());
  last_write_ = now;
  text::emit_phrase_inserted(app_, injector_->state().phrase_notice, pieces, *phrases);
  send(pieces, /*paste_text=*/false);
}

Status LiveFieldStream::finish(std::string_view committed) {
  Status outcome;
  if (params_.on && committed.starts_with(state_.consumed_text)) {
    auto phrases = phrases_();
    CleanupFn cleanup = [this](std::string t) { return text::clean_transcript_text(std::move(t), settings_, false); };
    auto pieces = field_stream_prepare_text(state_, committed.substr(state_.consumed_text.size()), *phrases,
                                            /*continues_word=*/false, cleanup, /*final=*/true);
    auto ids = collect_inserted_phrase_ids(pieces);
    phrase_ids_.insert(phrase_ids_.end(), ids.begin(), ids.end());
    send(pieces, /*paste_text=*/true);
    text::emit_phrase_inserted(app_, injector_->state().phrase_notice, pieces, *phrases);
  }
  auto [reply, answer] = oneshot<Status>();
  injector_->send_paste("", std::move(reply));
  auto [done, state] = answer.recv_timeout(app_.clock(), kLiveTypingFinishLimit);
  if (done)
    outcome = std::move(*done);
  else if (state == RecvError::Timeout)
    outcome = Error{"timed out waiting for live typing to finish"};
  else
    outcome = Error{"field injector stopped"};
  if (!outcome) LOG_ERROR(kClipboardLogTarget, "Murmex field-streaming finalize inject failed: {}", outcome.error());
  state_ = new_field_stream_state(settings_);
  last_write_.reset();
  return outcome;
}

}  // namespace murmex::delivery
