// The two live-stream events of the overlay: the text snapshot of a streaming
// run and the switch of the streaming card to its working spinner.
#pragma once

#include <string>
#include <string_view>

#include "platform/events.h"

namespace murmex::transcription {

inline constexpr platform::EventName kStreamTextEvent = platform::PageEvents::kStreamText;
inline constexpr platform::EventName kStreamPhaseEvent = platform::PageEvents::kStreamPhase;

enum class StreamPhase { Listening, Working };
enum class StreamWorkKind { Transcribing, Polishing };

// {"committed": ..., "tentative": ...}, both always present.
std::string stream_text_event_json(std::string_view committed, std::string_view tentative);

}  // namespace murmex::transcription
