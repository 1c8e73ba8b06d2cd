#include "bridge/events.h"

#include <fmt/core.h>

#include "common/fatal.h"

namespace murmex::bridge {

Status EventBus::emit(std::string_view name, std::string payload_json, const platform::EventTarget& target) const {
  return sink_->emit(name, target, std::move(payload_json));
}

void TypedEvents::add(std::type_index type, std::string name, Describer describer) {
  std::lock_guard lock(mutex_);
  if (by_name_.count(name)) fatal(fmt::format("Another event with name {} is already registered!", name));
  by_name_.emplace(name, describer);
  by_type_.insert_or_assign(type, std::move(name));
}

Result<std::string> TypedEvents::find(std::type_index type) const {
  std::lock_guard lock(mutex_);
  auto it = by_type_.find(type);
  if (it == by_type_.end()) return Error{"this event payload type is not registered"};
  return it->second;
}

std::map<std::string, TypeDescription> TypedEvents::describe(TypeRegistry& types) const {
  std::lock_guard lock(mutex_);
  std::map<std::string, TypeDescription> out;
  for (const auto& [name, describer] : by_name_) out.emplace(name, describer(types));
  return out;
}

}  // namespace murmex::bridge
