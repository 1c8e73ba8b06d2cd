// What the live stream needs of the field typing: releasing committed text
// for typing, rendering spoken commands for the overlay, announcing inserted
// phrases, and the typing worker's jobs. The text-delivery subsystem provides
// the real one; without one the live stream only shows its text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "settings/app_settings.h"
#include "transcription/live_state.h"

namespace murmex::transcription {

// One item of what the field typing releases: a run of text (typed, or pasted
// when `paste` is set) or a field marker delivered as a field action.
struct ExpansionItem {
  bool is_text = true;
  std::string text;
  bool paste = false;
  std::string kind;   // field markers: the item's kind
  std::string value;  // field markers: the item's value
  std::optional<std::int64_t> phrase_id;  // an inserted library phrase
};
// What one release or the final text gives the field typing, in order.
using TypingRelease = std::vector<ExpansionItem>;

// The flags word of a release.
inline constexpr std::uint32_t kFlushHeldWords = 1u << 0;
inline constexpr std::uint32_t kTypingFlag1 = 1u << 8;
inline constexpr std::uint32_t kTypingFlag2 = 1u << 16;
inline constexpr std::uint32_t kLongPause = 1u << 24;

// What of the final text live typing still has to type: the rest after what
// was typed (`typed`), or, when the final text revised the typed words, the
// words beyond as many words as were typed. `continues_word`: the tail goes on
// the last typed word, with white space on neither side of the seam.
struct FinalTypingTail {
  std::string_view tail;  // a part of the final text
  bool continues_word = false;
  bool operator==(const FinalTypingTail&) const = default;
};
FinalTypingTail final_typing_tail(std::string_view typed, std::string_view final_text);

// The end of live typing for one dictation: the phrases the stream inserted
// (for the usage counts) and whether everything queued was typed.
struct LiveTypingFinish {
  std::vector<std::int64_t> phrase_ids;
  Status outcome;
};

class LiveTyping {
 public:
  virtual ~LiveTyping() = default;
  // A stream begins: `settings` is its snapshot, fixed for the stream.
  virtual void begin_stream(const settings::AppSettings& settings) = 0;
  // The committed text released for typing now; advances `cursor`.
  virtual TypingRelease release(FieldStreamCursor& cursor, std::string_view committed, std::uint32_t flags) = 0;
  // Spoken punctuation and layout commands as marks, without expanding phrases.
  virtual std::string render_for_display(std::string_view text, bool spoken_commands, bool spoken_punctuation) = 0;
  // Announces the phrases an expansion inserted (nothing for none).
  virtual void phrases_inserted(const TypingRelease& expansion) = 0;
  // The typing worker's jobs, each tagged with the generation current when queued.
  virtual void type_text(std::string text, std::uint64_t char_delay_ms) = 0;
  virtual void paste_text(std::string text) = 0;
  virtual void field_action(std::string kind, std::string value) = 0;
  // Queued jobs of a cancelled stream are not typed.
  virtual void cancel_typing() = 0;

  // The end of a dictation. Prepares its last piece from `cursor` (cleaned
  // with custom-word correction, expanded, marked final); the field streaming
  // starts afresh afterwards.
  virtual TypingRelease prepare_final(FieldStreamCursor& cursor, std::string_view piece, bool continues_word,
                                        const settings::AppSettings& settings) = 0;
  // Queues the last piece: its runs of text pasted, its field markers as jumps.
  virtual void deliver_final(const TypingRelease& expansion) = 0;
  // Queues a finish job behind everything queued and waits for its answer:
  // "field injector stopped" when it cannot be queued or is never answered,
  // "timed out waiting for live typing to finish" after 15 s, or the
  // worker's own error.
  virtual Status finish_typing() = 0;
};

// The profile of a fresh stream's state from the live-typing settings.
LiveStreamState live_typing_profile(const settings::AppSettings& settings);

}  // namespace murmex::transcription
