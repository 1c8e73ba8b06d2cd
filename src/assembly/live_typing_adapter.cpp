#include "assembly/live_typing_adapter.h"

#include <charconv>
#include <chrono>

#include "common/log.h"
#include "delivery/delivery_hooks.h"
#include "text/delivery_plan.h"
#include "delivery/delivery_state.h"
#include "text/phrase_notice.h"
#include "text/transcript_cleanup.h"

namespace murmex::assembly {
namespace {

using Kind = text::FieldJumpDirection::Kind;

// How long the end of a dictation waits for the worker to type what was queued.
constexpr std::chrono::seconds kLiveTypingFinishLimit{15};

transcription::ExpansionItem to_item(const text::ExpansionPiece& piece) {
  if (piece.jump) return to_field_action(*piece.jump);
  transcription::ExpansionItem item;
  item.text = piece.text;
  item.paste = piece.inserted;  // inserted phrases go through the clipboard
  item.phrase_id = piece.phrase_id;
  return item;
}

text::ExpansionPiece to_piece(const transcription::ExpansionItem& item) {
  text::ExpansionPiece piece;
  if (!item.is_text) {
    piece.jump = from_field_action(item.kind, item.value);
    return piece;
  }
  piece.text = item.text;
  piece.inserted = item.paste;
  piece.phrase_id = item.phrase_id;
  return piece;
}

}  // namespace

transcription::ExpansionItem to_field_action(const text::FieldJumpDirection& jump) {
  transcription::ExpansionItem item;
  item.is_text = false;
  switch (jump.kind) {
    case Kind::Next: item.kind = "Next"; break;
    case Kind::Previous: item.kind = "Previous"; break;
    case Kind::FirstOfInsert:
      item.kind = "FirstOfInsert";
      item.value = std::to_string(jump.count);
      break;
  }
  return item;
}

std::optional<text::FieldJumpDirection> from_field_action(std::string_view kind, std::string_view value) {
  if (kind == "Next" && value.empty()) return text::FieldJumpDirection{Kind::Next, 0};
  if (kind == "Previous" && value.empty()) return text::FieldJumpDirection{Kind::Previous, 0};
  if (kind != "FirstOfInsert") return std::nullopt;
  std::size_t count = 0;
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), count);
  if (value.empty() || error != std::errc{} || end != value.data() + value.size() || count == 0) return std::nullopt;
  return text::FieldJumpDirection{Kind::FirstOfInsert, count};
}

DeliveryLiveTyping::DeliveryLiveTyping(AppHandle app, std::shared_ptr<delivery::FieldInjector> injector,
                                       delivery::PhraseSource phrases)
    : app_(std::move(app)), injector_(std::move(injector)), phrases_(std::move(phrases)) {}

void DeliveryLiveTyping::begin_stream(const settings::AppSettings& settings) {
  std::lock_guard lock(mutex_);
  settings_ = settings;
  state_ = delivery::new_field_stream_state(settings_);
}

transcription::TypingRelease DeliveryLiveTyping::release(transcription::FieldStreamCursor& cursor,
                                                           std::string_view committed, std::uint32_t flags) {
  delivery::StreamFlags stream_flags;
  stream_flags.pause = (flags & transcription::kFlushHeldWords) != 0;
  stream_flags.punctuation_ends_word = (flags & transcription::kTypingFlag1) != 0;
  stream_flags.eager = (flags & transcription::kTypingFlag2) != 0;
  stream_flags.long_pause = (flags & transcription::kLongPause) != 0;
  auto phrases = phrases_();
  std::lock_guard lock(mutex_);
  // The cursor's switches were fixed with the stream; they rule over ours.
  state_.layout_commands = cursor.spoken_commands;
  state_.spoken_punctuation = cursor.spoken_punctuation;
  state_.field_auto_jump = cursor.field_auto_jump;
  auto pieces = delivery::field_stream_run(state_, committed, *phrases, stream_flags, settings_);
  cursor.typed = state_.consumed_text;
  transcription::TypingRelease items;
  items.reserve(pieces.size());
  for (const auto& piece : pieces) items.push_back(to_item(piece));
  return items;
}

std::string DeliveryLiveTyping::render_for_display(std::string_view text, bool spoken_commands,
                                                   bool spoken_punctuation) {
  // No library: the overlay shows marks for spoken commands, phrases only once inserted.
  static const text::PhraseSet kNoPhrases;
  text::ExpansionContext context;
  return text::expand_phrases_to_text(text, kNoPhrases, spoken_commands, spoken_punctuation, context);
}

void DeliveryLiveTyping::phrases_inserted(const transcription::TypingRelease& expansion) {
  if (expansion.empty()) return;
  text::PhraseExpansion pieces;
  pieces.reserve(expansion.size());
  for (const auto& item : expansion) pieces.push_back(to_piece(item));
  text::emit_phrase_inserted(app_, injector_->state().phrase_notice, pieces, *phrases_());
}

void DeliveryLiveTyping::type_text(std::string text, std::uint64_t char_delay_ms) {
  injector_->send_type(std::move(text), char_delay_ms);
}

void DeliveryLiveTyping::paste_text(std::string text) { injector_->send_paste(std::move(text)); }

void DeliveryLiveTyping::field_action(std::string kind, std::string value) {
  auto jump = from_field_action(kind, value);
  if (!jump) {
    LOG_ERROR(delivery::kClipboardLogTarget, "Murmex live typing: unknown field action {} {}", kind, value);
    return;
  }
  // A spoken jump belongs to its stream: a cancel drops it with the text.
  injector_->send_field_command(*jump, /*check_generation=*/true);
}

void DeliveryLiveTyping::cancel_typing() { injector_->advance_generation(); }

transcription::TypingRelease DeliveryLiveTyping::prepare_final(transcription::FieldStreamCursor& cursor,
                                                                 std::string_view piece, bool continues_word,
                                                                 const settings::AppSettings& settings) {
  auto phrases = phrases_();
  delivery::CleanupFn cleanup = [&settings](std::string t) {
    return text::clean_transcript_text(std::move(t), settings, false);
  };
  std::lock_guard lock(mutex_);
  // A dictation without a stream (or after a cancelled one) finds the state
  // of an earlier stream here: it starts from what this field holds instead.
  if (state_.consumed_text != cursor.typed) {
    state_ = delivery::new_field_stream_state(settings);
    state_.consumed_text = cursor.typed;
  }
  state_.layout_commands = cursor.spoken_commands;
  state_.spoken_punctuation = cursor.spoken_punctuation;
  state_.field_auto_jump = cursor.field_auto_jump;
  auto pieces = delivery::field_stream_prepare_text(state_, piece, *phrases, continues_word, cleanup, /*final=*/true);
  cursor.typed += piece;
  state_ = delivery::new_field_stream_state(settings);
  transcription::TypingRelease items;
  items.reserve(pieces.size());
  for (const auto& p : pieces) items.push_back(to_item(p));
  return items;
}

void DeliveryLiveTyping::deliver_final(const transcription::TypingRelease& expansion) {
  text::PhraseExpansion pieces;
  pieces.reserve(expansion.size());
  for (const auto& item : expansion) pieces.push_back(to_piece(item));
  for (auto& segment : text::build_paste_segments(pieces)) {
    if (auto* jump = std::get_if<text::FieldJumpDirection>(&segment.step))
      injector_->send_field_command(*jump, /*check_generation=*/true);
    else
      injector_->send_paste(std::move(std::get<std::string>(segment.step)));
  }
}

Status DeliveryLiveTyping::finish_typing() {
  // An empty paste with a reply: the worker answers it after every job queued before it.
  auto [reply, answer] = oneshot<Status>();
  injector_->send_paste("", std::move(reply));
  auto [done, state] = answer.recv_timeout(app_.clock(), kLiveTypingFinishLimit);
  if (done) return std::move(*done);
  if (state == RecvError::Timeout) return Error{"timed out waiting for live typing to finish"};
  return Error{"field injector stopped"};
}

}  // namespace murmex::assembly
