// Models put straight into a manager's registry, as the catalog and discovery
// passes put theirs, for tests that need an entry of their own.
#pragma once

#include "models/model_manager.h"

namespace murmex::models::test_support {

// Inserts unless the id is taken; true when inserted.
bool insert_model(ModelManager& manager, ModelInfo model);

}  // namespace murmex::models::test_support
