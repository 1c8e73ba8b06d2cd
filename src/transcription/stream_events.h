// The two live-stream events of the overlay: the text snapshot of a streaming
// run and the switch of the streaming card to its working spinner.
#pragma once

#include <optional>
#include <string>

#include "common/json_record.h"
#include "platform/page_event.h"

namespace murmex::transcription {

enum class StreamPhase { Listening, Working };
enum class StreamWorkKind { Transcribing, Polishing };
const json::EnumSpec& json_enum_names(StreamPhase);
const json::EnumSpec& json_enum_names(StreamWorkKind);

// Both texts always present.
struct StreamTextEvent {
  static constexpr platform::EventName kEvent = platform::PageEvents::kStreamText;
  std::string committed;
  std::string tentative;
};
const json::RecordSpec& json_fields(const StreamTextEvent*);

// The kind only with the working phase.
struct StreamPhaseEvent {
  static constexpr platform::EventName kEvent = platform::PageEvents::kStreamPhase;
  StreamPhase phase = StreamPhase::Listening;
  std::optional<StreamWorkKind> kind;

  static StreamPhaseEvent working(StreamWorkKind kind) { return {StreamPhase::Working, kind}; }
};
const json::RecordSpec& json_fields(const StreamPhaseEvent*);

}  // namespace murmex::transcription
