// The "phrase-inserted" notice: tells the recording overlay which phrase was
// just inserted and how many fields it has, and remembers when a phrase with
// fields was announced so the paste path keeps the overlay up long enough to
// read it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "app_context/app_handle.h"
#include "common/json_record.h"
#include "platform/page_event.h"
#include "text/phrase_expansion.h"

namespace murmex::text {

inline constexpr platform::EventName kPhraseInsertedEvent = platform::PageEvents::kPhraseInserted;
inline constexpr const char* kRecordingOverlayLabel = "recording_overlay";
inline constexpr std::chrono::milliseconds kFieldNoticeShowTime{4000};

// Shared by the notice, the paste path, the stop task, the live stream worker
// and the overlay.
struct PhraseNoticeState {
  // The switch of the recording overlay: on unless the overlay style is
  // "none". Start-up and the overlay style setting write it; the notice is
  // sent only while it is on.
  std::atomic<bool> overlay_on{true};
  // Wall-clock ms since the Unix epoch of the last notice with a field; 0: none.
  std::atomic<std::uint64_t> last_field_notice_ms{0};

  // How long the overlay must stay up for the last field notice to be read
  // (zero: hide at once); the notice time is taken and cleared.
  std::chrono::milliseconds take_overlay_hold(std::uint64_t now_ms);
};

// The payload of "phrase-inserted".
struct PhraseInsertedNotice {
  static constexpr platform::EventName kEvent = kPhraseInsertedEvent;
  std::optional<std::string> label;  // none: the expansion has no label
  std::uint64_t fields = 0;
  bool operator==(const PhraseInsertedNotice&) const = default;
};
const json::RecordSpec& json_fields(const PhraseInsertedNotice*);

// Milliseconds since the Unix epoch on the app's wall clock, 0 before 1970.
std::uint64_t wall_clock_ms(const AppHandle& app);

// Announces the last inserted phrase of `pieces`, if any, while the overlay
// is switched on (`state.overlay_on`); failures to emit are ignored.
void emit_phrase_inserted(const AppHandle& app, PhraseNoticeState& state, const PhraseExpansion& pieces,
                          const PhraseSet& phrases);

}  // namespace murmex::text
