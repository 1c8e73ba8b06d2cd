// Live dictation into the focused field: each update of a live stream's
// committed text goes through field streaming, and what it releases is queued
// to the live typing worker (words typed, inserted phrases pasted, jumps as
// checked field commands). At the end of the dictation the rest is pasted and
// the stop waits for live typing to finish.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "app_context/app_handle.h"
#include "common/result.h"
#include "delivery/field_stream.h"
#include "delivery/delivery_hooks.h"
#include "delivery/field_injector.h"
#include "settings/app_settings.h"

namespace murmex::delivery {

inline constexpr std::chrono::milliseconds kPauseMs{300};
inline constexpr std::chrono::milliseconds kUnchangedPauseMs{400};
inline constexpr std::chrono::milliseconds kLongPauseMs{600};
inline constexpr std::chrono::seconds kLiveTypingFinishLimit{15};

// How live typing runs, from the live_typing setting.
struct LiveTypingParams {
  bool on = false;
  std::uint64_t throttle_ms = 0;    // least time between two non-empty writes
  std::uint64_t char_delay_ms = 0;  // pause after each typed character
};
LiveTypingParams live_typing_params(const settings::AppSettings& settings);
// A fresh state for a new stream, with the flags fixed at its start.
FieldStreamState new_field_stream_state(const settings::AppSettings& settings);

class LiveFieldStream {
 public:
  // Reads the settings once, at the start of the stream. Its phrase notices
  // go to the delivery state the injector types in.
  LiveFieldStream(AppHandle app, std::shared_ptr<FieldInjector> injector, PhraseSource phrases);

  // One update of the committed text. `speech_pause` is the time since the
  // last chunk flagged as speech; `since_change` the time since the committed
  // text last changed.
  void on_committed(std::string_view committed, std::chrono::milliseconds speech_pause,
                    std::chrono::milliseconds since_change);
  // The end of the dictation: pastes what is left of `committed`, then waits
  // (on the app's clock, at most kLiveTypingFinishLimit) until everything
  // queued has been typed. The stream's state starts afresh afterwards.
  Status finish(std::string_view committed);

  // Ids of the phrases inserted so far, for the usage counts.
  std::vector<std::int64_t> inserted_phrase_ids() const { return phrase_ids_; }

 private:
  void send(const text::PhraseExpansion& pieces, bool paste_text);

  AppHandle app_;
  std::shared_ptr<FieldInjector> injector_;
  PhraseSource phrases_;
  settings::AppSettings settings_;
  LiveTypingParams params_;
  FieldStreamState state_;
  std::optional<Clock::TimePoint> last_write_;
  std::vector<std::int64_t> phrase_ids_;
};

}  // namespace murmex::delivery
