// The text state of the running live stream: what the stream committed and
// may still change, what the overlay shows, what live typing has typed, and
// the pacing of the typing, fixed per stream from the settings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace murmex::transcription {

// The field-typing cursor the field streaming reads and advances.
struct FieldStreamCursor {
  std::string typed;                      // typed into the field so far
  std::optional<std::string> held_text;   // the field streaming's own
  std::optional<char32_t> held_char;      // the field streaming's own
  bool spoken_commands = false;
  bool spoken_punctuation = false;
  bool field_auto_jump = false;
};

struct LiveStreamState {
  std::optional<std::uint64_t> last_write_ms;  // since the stream began
  FieldStreamCursor cursor;
  std::string committed;
  std::string tentative;
  std::string shown_committed;
  std::string shown_tentative;
  std::vector<std::int64_t> inserted_phrase_ids;
  std::uint64_t throttle_ms = 0;
  std::uint64_t char_delay_ms = 0;
  std::int64_t commit_advance_ms = 0;
  std::uint64_t pause_ms = 0;
  std::uint64_t long_pause_ms = 0;
  bool typing_on = false;
  bool typing_flag_1 = false;
  bool typing_flag_2 = false;
  std::uint64_t committed_audio_mark_ms = 0;
  bool display_spoken_commands = false;
  bool display_spoken_punctuation = false;
};

}  // namespace murmex::transcription
