#include "models/testing/registry_entry.h"

#include <mutex>
#include <string>
#include <utility>

namespace murmex::models::test_support {

bool insert_model(ModelManager& manager, ModelInfo model) {
  RegistryState& registry = *manager.registry();
  std::lock_guard lock(registry.mutex);
  std::string id = model.id;
  return registry.models.emplace(std::move(id), std::move(model)).second;
}

}  // namespace murmex::models::test_support
