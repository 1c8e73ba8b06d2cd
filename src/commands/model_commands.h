// The speech-model commands of the pages: the type descriptions of the model
// records they reply with. Their rows are model_command_rows()
// (command_groups.h); the commands themselves are the model subsystem's.
#pragma once

#include "bridge/type_catalogue.h"
#include "models/default_model.h"
#include "models/model_info.h"
#include "models/model_licenses.h"

// The engine type is the engines' own; it is described here with the model
// records that carry it.
namespace murmex::engines {

MURMEX_NAMED_TYPE(EngineType, "EngineType");

}  // namespace murmex::engines

namespace murmex::models {

MURMEX_NAMED_TYPE(ModelInfo, "ModelInfo");
MURMEX_NAMED_TYPE(ModelSource, "ModelSource");
MURMEX_NAMED_TYPE(ModelLicense, "ModelLicense");
MURMEX_NAMED_TYPE(DefaultModelStatus, "DefaultModelStatus");

}  // namespace murmex::models
