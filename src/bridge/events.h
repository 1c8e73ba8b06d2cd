// The event bus: named events with a JSON payload, to every window or to the
// window with one label. The transports deliver them (the platform's event
// sink); the bus adds the typed events, whose name is found from the payload
// type and which are registered once at start-up.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>

#include "bridge/reply_json.h"
#include "bridge/type_catalogue.h"
#include "common/result.h"
#include "platform/events.h"

namespace murmex::bridge {

class EventBus {
 public:
  explicit EventBus(std::shared_ptr<platform::EventSink> sink) : sink_(std::move(sink)) {}

  Status emit(std::string_view name, std::string payload_json, const platform::EventTarget& target) const;
  Status emit_all(std::string_view name, std::string payload_json) const {
    return emit(name, std::move(payload_json), platform::EventTarget::all_windows());
  }
  Status emit_to(std::string_view label, std::string_view name, std::string payload_json) const {
    return emit(name, std::move(payload_json), platform::EventTarget::window(std::string(label)));
  }

 private:
  std::shared_ptr<platform::EventSink> sink_;
};

// The registry of typed events: one name per payload type.
class TypedEvents {
 public:
  // Registers payload type T under `name`. A name registered twice ends the
  // program with "Another event with name {name} is already registered!": the
  // set is fixed when the program is built, so that is a programming error.
  template <typename T>
  void register_event(std::string name) {
    add(typeid(T), std::move(name), [](TypeRegistry& types) { return bridge::describe<T>(types); });
  }

  // The name of T's event; an error when T was never registered.
  template <typename T>
  Result<std::string> name_of() const {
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

 private:
  using Describer = TypeDescription (*)(TypeRegistry&);
  void add(std::type_index type, std::string name, Describer describer);
  Result<std::string> find(std::type_index type) const;

  mutable std::mutex mutex_;
  std::map<std::string, Describer, std::less<>> by_name_;
  std::map<std::type_index, std::string> by_type_;
};

}  // namespace murmex::bridge
