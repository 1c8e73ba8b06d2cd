// Sending an event from its payload: each payload type names its event
// (`static constexpr EventName kEvent`) and is written by its field table or
// codec, so the place that sends it writes neither the name nor the JSON, and a
// payload of the wrong type for an event does not compile.
//
//   struct ReviewTextEvent { static constexpr EventName kEvent = PageEvents::kReviewText; std::string text; ... };
//   const json::RecordSpec& json_fields(const ReviewTextEvent*);
//   platform::emit_to(*events, "review_overlay", ReviewTextEvent{text, false});
//
// An event whose payload is one plain value (a flag, a text, a list) or null
// takes ValueEvent below instead of a record of its own.
#pragma once

#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "common/json_record.h"
#include "platform/events.h"

namespace murmex::platform {

template <typename E>
concept PageEventPayload = requires {
  { E::kEvent } -> std::convertible_to<EventName>;
  typename json::CodecFor<E>;
};

template <PageEventPayload E>
Status emit(EventSink& sink, const E& payload) {
  return sink.emit(E::kEvent, EventTarget::all_windows(), json::to_text(payload));
}

template <PageEventPayload E>
Status emit_to(EventSink& sink, std::string_view window_label, const E& payload) {
  return sink.emit(E::kEvent, EventTarget::window(std::string(window_label)), json::to_text(payload));
}

template <typename E>
struct ValueEventCodec;

// The payload is `value` itself; std::monostate is sent as null.
template <const EventName& Name, typename Value = std::monostate>
struct ValueEvent {
  static constexpr EventName kEvent = Name;
  Value value{};

  friend ValueEventCodec<ValueEvent> json_codec(ValueEvent*) { return {}; }
};

template <const EventName& Name, typename Value>
struct ValueEventCodec<ValueEvent<Name, Value>> {
  static void write(json::Sink& sink, const ValueEvent<Name, Value>& event) {
    if constexpr (std::is_same_v<Value, std::monostate>) sink.null();
    else json::write(sink, event.value);
  }
  static json::TypeDescription describe(json::TypeRegistry& types) { return json::describe<Value>(types); }
};

template <const EventName& Name>
using NullEvent = ValueEvent<Name>;

}  // namespace murmex::platform
