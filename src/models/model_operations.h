// What the model commands of the pages (and the tray's and command line's
// model calls) do, as plain typed functions: each one's effect, its reply and
// its error text. The commands themselves are the bridge's wrappers in
// commands/model_commands, which read the arguments, look the managers up in
// the managed state, call these and write the replies.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "models/default_model.h"
#include "models/model_info.h"
#include "models/model_licenses.h"

namespace murmex::models {

class ModelManager;
class TranscriptionPort;

inline constexpr const char* kModelCommandsLogTarget = "murmex_app_lib::commands::models";

// get_available_models: the list in its order.
std::vector<ModelInfo> get_available_models(const ModelManager& manager);
// get_model_info: the record, or none (null) for an unknown id.
std::optional<ModelInfo> get_model_info(const ModelManager& manager, std::string_view model_id);
// Stores the choice and loads the model (or only announces the selection
// when models unload immediately); puts the old choice back when the load
// fails. Used by set_active_model and the tray's model menu.
Status switch_active_model(ModelManager& manager, TranscriptionPort& transcription, const std::string& model_id);
// get_current_model: the stored selection, "" for none.
std::string get_current_model(const ModelManager& manager);
// get_transcription_model_status: the loaded model's id, or none.
std::optional<std::string> get_transcription_model_status(const TranscriptionPort& transcription);
// is_model_loading: true when no model is loaded.
bool is_model_loading(const TranscriptionPort& transcription);

// download_model: runs the download to its end; on an error also sends
// "model-download-failed" with the same text.
Status download_model_command(ModelManager& manager, const std::string& model_id);
// cancel_download: always succeeds.
void cancel_download_command(ModelManager& manager, const std::string& model_id);
// delete_model.
Status delete_model_command(ModelManager& manager, TranscriptionPort& transcription, const std::string& model_id);
// rescan_local_models: the rescan on the blocking pool, awaited.
Status rescan_local_models(ModelManager& manager);
// download_default_model / get_default_model_status / get_model_licenses.
Result<bool> download_default_model_command(ModelManager& manager);
DefaultModelStatus get_default_model_status_command(const ModelManager& manager);
std::vector<ModelLicense> get_model_licenses_command();

}  // namespace murmex::models
