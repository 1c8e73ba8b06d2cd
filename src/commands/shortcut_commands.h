// The page commands of the shortcut module (binding editor, key recording,
// the keyboard implementation) and the log level: the reply records' JSON
// forms, which also describe them to the pages.
#pragma once

#include <memory>

#include "app_context/app_handle.h"
#include "bridge/type_catalogue.h"
#include "common/json_record.h"
#include "shortcuts/binding_commands.h"
#include "shortcuts/handler.h"
#include "shortcuts/shortcut_module.h"

namespace murmex::shortcuts {

const json::RecordSpec& json_fields(const BindingResponse*);
const json::RecordSpec& json_fields(const ImplementationChangeResult*);

}  // namespace murmex::shortcuts
