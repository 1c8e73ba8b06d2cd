// The rows of the action table that the dictation flow owns, cancellation of
// the current operation, and the requests a second launch forwards.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app_context/app_handle.h"
#include "delivery/field_injector.h"
#include "dictation/selection_actions.h"
#include "dictation/services.h"
#include "shortcuts/handler.h"

namespace murmex::dictation {

inline constexpr const char* kUtilsLogTarget = "murmex_app_lib::utils";
inline constexpr const char* kSignalLogTarget = "murmex_app_lib::signal_handle";

// Abandons whatever dictation is under way and returns to idle: the recording
// is stopped and its samples dropped, a stop task already running learns of
// it through the stop generation, the live stream ends, tray and overlay
// rest, and the coordinator (when one runs) is told. Safe in any state.
void cancel_current_operation(const DictationServices& services);

// A second launch's command line (program path first): toggles a dictation,
// cancels, passes a link on, or brings the main window forward.
void handle_second_instance(const AppHandle& app, const DictationServices& services,
                            const std::vector<std::string>& args, const std::filesystem::path& working_dir);

// What the rows run off the hotkey's thread: the recorder's opening at a
// dictation's start and its closing after it, and a field jump.
inline constexpr RuntimeNeeds kActionRuntimeNeeds{.workers = 0, .blocking = 3};

// The rows this folder fills: both dictation bindings, "cancel", "test",
// "next_field", "previous_field" and "clear_fields", and with `selection` the
// review and clean-up of selected text. The field rows queue on `injector`,
// the program's live typing worker, once the transcription service exists
// (without it they jump on the runtime's blocking pool, in the delivery state
// of `services`). Every row but the
// dictation ones runs on the thread that delivered the hotkey; a row that
// throws is logged there and the hotkey keeps working.
shortcuts::ActionTable dictation_action_table(std::shared_ptr<const DictationServices> services,
                                              std::shared_ptr<const SelectionServices> selection = nullptr,
                                              std::shared_ptr<delivery::FieldInjector> injector = nullptr);

}  // namespace murmex::dictation
