// The page commands of the shortcut module (binding editor, key recording,
// the keyboard implementation) and the log level: the
// module's registration as managed state, and the reply records' JSON forms,
// which also describe them to the pages.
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

namespace murmex::commands {

// Creates the shortcut module and registers it for the commands; returns the
// module in force (the first one registered). The module keeps a copy of the
// application handle, and so the registry that holds the module: the two
// keep each other alive until shut-down lets go of every managed value with
// ManagedState::clear().
std::shared_ptr<shortcuts::ShortcutModule> manage_shortcut_module(const AppHandle& app,
                                                                  std::shared_ptr<shortcuts::DictationPort> dictation,
                                                                  shortcuts::ActionTable actions);

}  // namespace murmex::commands
