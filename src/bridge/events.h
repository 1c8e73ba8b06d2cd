// The event bus: named events with a JSON payload, to every window or to the
// window with one label. The transports deliver them (the platform's event
// sink); the bus adds the table of events with their payload types, from which
// the pages' client types each event, and the typed events, whose name is
// found from the payload type.
#pragma once

#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "bridge/reply_json.h"
#include "bridge/type_catalogue.h"
#include "common/result.h"
#include "platform/events.h"
#include "platform/page_event.h"

namespace murmex::bridge {

class EventBus {
 public:
  explicit EventBus(std::shared_ptr<platform::EventSink> sink) : sink_(std::move(sink)) {}

  Status emit(platform::EventName name, std::string payload_json, const platform::EventTarget& target) const;
  Status emit_all(platform::EventName name, std::string payload_json) const {
    return emit(name, std::move(payload_json), platform::EventTarget::all_windows());
  }
  Status emit_to(std::string_view label, platform::EventName name, std::string payload_json) const {
    return emit(name, std::move(payload_json), platform::EventTarget::window(std::string(label)));
  }

 private:
  std::shared_ptr<platform::EventSink> sink_;
};

// One event as the pages see it: its name, its payload's type, and, for a
// typed event, the C++ payload type by which it is found.
struct EventRow {
  using Describer = TypeDescription (*)(TypeRegistry&);
  using PayloadType = const std::type_info& (*)();

  platform::EventName name;
  Describer describe = nullptr;
  PayloadType typed = nullptr;  // null: sent by name only
};

// An event whose payload is described by `Payload`.
template <typename Payload>
constexpr EventRow event_row(platform::EventName name) {
  return EventRow{name, &bridge::describe<Payload>, nullptr};
}
// A typed event: also found by its payload type and sent from a value of it.
template <typename Payload>
constexpr EventRow typed_event_row(platform::EventName name) {
  return EventRow{name, &bridge::describe<Payload>, []() -> const std::type_info& { return typeid(Payload); }};
}
// The same rows from a payload type that names its event (platform/page_event.h),
// so the row and the senders cannot disagree on the name or the payload.
template <platform::PageEventPayload Payload>
constexpr EventRow event_row() {
  return event_row<Payload>(Payload::kEvent);
}
template <platform::PageEventPayload Payload>
constexpr EventRow typed_event_row() {
  return typed_event_row<Payload>(Payload::kEvent);
}

// The registry of events: one row per name, and one name per typed payload
// type. Fixed once built, so it is read from any thread without a lock.
class TypedEvents {
 public:
  // Registers every row, in order. A name given twice ends the program with
  // "Another event with name {name} is already registered!": the set is fixed
  // when the program is built, so that is a programming error.
  explicit TypedEvents(std::span<const EventRow> rows);

  // The name of T's event; an error when T was never registered.
  template <typename T>
  Result<platform::EventName> name_of() const {
    return find(typeid(T));
  }

  // Writes the payload and sends it to every window.
  template <typename T>
  Status emit(const EventBus& bus, const T& payload) const {
    auto name = name_of<T>();
    if (!name) return std::move(name).take_error();
    return bus.emit_all(*name, to_reply_json(payload));
  }

  // The registered events, by name, with their payload types described.
  std::map<std::string, TypeDescription> describe(TypeRegistry& types) const;
  // The names of the events registered with a payload type, in name order.
  std::vector<std::string> typed_names() const;

 private:
  void add(const EventRow& row);
  Result<platform::EventName> find(std::type_index type) const;

  std::map<std::string, EventRow, std::less<>> by_name_;
  std::map<std::type_index, platform::EventName> by_type_;
};

}  // namespace murmex::bridge
