#include "app_context/managed_state.h"

namespace murmex {

bool ManagedState::insert(std::type_index type, std::shared_ptr<void> value) {
  std::unique_lock lock(mutex_);
  return values_.try_emplace(type, std::move(value)).second;
}

void ManagedState::clear() {
  std::unordered_map<std::type_index, std::shared_ptr<void>> values;
  {
    std::unique_lock lock(mutex_);
    values.swap(values_);
  }
  // Destroyed outside the lock: a value's destructor may look services up.
}

std::shared_ptr<void> ManagedState::find(std::type_index type) const {
  std::shared_lock lock(mutex_);
  auto it = values_.find(type);
  return it == values_.end() ? nullptr : it->second;
}

}  // namespace murmex
