// The live stream's field typing: the transcription manager's LiveTyping
// carried out by the delivery subsystem. Field streaming decides what of the
// committed text is typed, the live typing worker types, pastes and jumps in
// order, and a cancelled stream advances the worker's generation so nothing
// it queued is typed any more; the phrase notices go to the delivery state
// the worker types in. The assembly wires the two, since delivery
// sits below the transcription manager and may not see its interface.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app_context/app_handle.h"
#include "delivery/field_stream.h"
#include "delivery/field_injector.h"
#include "text/phrase_expansion.h"
#include "transcription/live_typing.h"
#include "transcription/transcription_manager.h"

namespace murmex::assembly {

// A field jump as the manager carries it: kind "Next" or "Previous" (value
// empty), or "FirstOfInsert" with the number of markers as the value.
transcription::ExpansionItem to_field_action(const text::FieldJumpDirection& jump);
std::optional<text::FieldJumpDirection> from_field_action(std::string_view kind, std::string_view value);

class DeliveryLiveTyping final : public transcription::LiveTyping {
 public:
  DeliveryLiveTyping(AppHandle app, std::shared_ptr<delivery::FieldInjector> injector, delivery::PhraseSource phrases);

  void begin_stream(const settings::AppSettings& settings) override;
  transcription::TypingRelease release(transcription::FieldStreamCursor& cursor, std::string_view committed,
                                         std::uint32_t flags) override;
  std::string render_for_display(std::string_view text, bool spoken_commands, bool spoken_punctuation) override;
  void phrases_inserted(const transcription::TypingRelease& expansion) override;
  void type_text(std::string text, std::uint64_t char_delay_ms) override;
  void paste_text(std::string text) override;
  void field_action(std::string kind, std::string value) override;
  void cancel_typing() override;
  transcription::TypingRelease prepare_final(transcription::FieldStreamCursor& cursor, std::string_view piece,
                                               bool continues_word, const settings::AppSettings& settings) override;
  void deliver_final(const transcription::TypingRelease& expansion) override;
  Status finish_typing() override;

 private:
  AppHandle app_;
  std::shared_ptr<delivery::FieldInjector> injector_;
  delivery::PhraseSource phrases_;
  std::mutex mutex_;  // guards the stream's settings and field-streaming state
  settings::AppSettings settings_;
  delivery::FieldStreamState state_;
};

}  // namespace murmex::assembly
