#include "bridge/events.h"

#include <fmt/core.h>

#include "common/fatal.h"

namespace murmex::bridge {

Status EventBus::emit(platform::EventName name, std::string payload_json, const platform::EventTarget& target) const {
  return sink_->emit(name, target, std::move(payload_json));
}

TypedEvents::TypedEvents(std::span<const EventRow> rows) {
  for (const EventRow& row : rows) add(row);
}

void TypedEvents::add(const EventRow& row) {
  const std::string_view name = row.name;
  if (by_name_.count(name)) fatal(fmt::format("Another event with name {} is already registered!", name));
  by_name_.emplace(std::string(name), row);
  if (row.typed) by_type_.insert_or_assign(std::type_index(row.typed()), row.name);
}

Result<platform::EventName> TypedEvents::find(std::type_index type) const {
  auto it = by_type_.find(type);
  if (it == by_type_.end()) return Error{"this event payload type is not registered"};
  return it->second;
}

std::map<std::string, TypeDescription> TypedEvents::describe(TypeRegistry& types) const {
  std::map<std::string, TypeDescription> out;
  for (const auto& [name, row] : by_name_) out.emplace(name, row.describe(types));
  return out;
}

std::vector<std::string> TypedEvents::typed_names() const {
  std::vector<std::string> out;
  for (const auto& [name, row] : by_name_)
    if (row.typed) out.push_back(name);
  return out;
}

}  // namespace murmex::bridge
