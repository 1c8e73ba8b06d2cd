// The payloads of the events a dictation sends: whether it records, why it
// could not start or finish, the overlay's error card and the review card.
#pragma once

#include <string>

#include "common/json_record.h"
#include "platform/page_event.h"

namespace murmex::dictation {

using platform::EventName;
using platform::PageEvents;

// True from the start of a recording until its stop.
using DictationStateEvent = platform::ValueEvent<PageEvents::kDictationState, bool>;
// The transcription's error text.
using TranscriptionErrorEvent = platform::ValueEvent<PageEvents::kTranscriptionError, std::string>;

struct OverlayErrorEvent {
  static constexpr EventName kEvent = PageEvents::kOverlayError;
  std::string kind;
};
const json::RecordSpec& json_fields(const OverlayErrorEvent*);

struct RecordingErrorEvent {
  static constexpr EventName kEvent = PageEvents::kRecordingError;
  std::string error_type;
  std::string detail;
};
const json::RecordSpec& json_fields(const RecordingErrorEvent*);

struct ReviewTextEvent {
  static constexpr EventName kEvent = PageEvents::kReviewText;
  std::string text;
  bool ai_available = false;
};
const json::RecordSpec& json_fields(const ReviewTextEvent*);

}  // namespace murmex::dictation
