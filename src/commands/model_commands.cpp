#include "commands/model_commands.h"

#include <optional>
#include <string>
#include <vector>

#include "bridge/command_table.h"
#include "bridge/reply_json.h"
#include "commands/command_groups.h"
#include "commands/folder_commands.h"
#include "models/model_operations.h"
#include "models/model_manager.h"
#include "transcription/transcription_manager.h"

namespace murmex::commands {
namespace {

using bridge::Async;
using bridge::command;
using bridge::State;
using bridge::Sync;
using models::ModelInfo;
using models::ModelManager;
using transcription::TranscriptionManager;

// The pages' form of every model command: a value or one error text.

Result<std::vector<ModelInfo>> get_available_models(State<ModelManager> manager) {
  return models::get_available_models(*manager);
}

Result<std::optional<ModelInfo>> get_model_info(State<ModelManager> manager, std::string model_id) {
  return models::get_model_info(*manager, model_id);
}

Status download_model(State<ModelManager> manager, std::string model_id) {
  return models::download_model_command(*manager, model_id);
}

Status delete_model(State<ModelManager> manager, State<TranscriptionManager> transcription, std::string model_id) {
  return models::delete_model_command(*manager, *transcription, model_id);
}

Status cancel_download(State<ModelManager> manager, std::string model_id) {
  models::cancel_download_command(*manager, model_id);
  return {};
}

Status set_active_model(State<ModelManager> manager, State<TranscriptionManager> transcription, std::string model_id) {
  return models::switch_active_model(*manager, *transcription, model_id);
}

Result<std::string> get_current_model(State<ModelManager> manager) { return models::get_current_model(*manager); }

Result<std::optional<std::string>> get_transcription_model_status(State<TranscriptionManager> transcription) {
  return models::get_transcription_model_status(*transcription);
}

Result<bool> is_model_loading(State<TranscriptionManager> transcription) {
  return models::is_model_loading(*transcription);
}

Status rescan_local_models(State<ModelManager> manager) { return models::rescan_local_models(*manager); }

std::vector<models::ModelLicense> get_model_licenses() { return models::get_model_licenses_command(); }

models::DefaultModelStatus get_default_model_status(State<ModelManager> manager) {
  return models::get_default_model_status_command(*manager);
}

Result<bool> download_default_model(State<ModelManager> manager) {
  return models::download_default_model_command(*manager);
}

const bridge::CommandRow kModelCommandRows[] = {
    command<"get_available_models", Async, &get_available_models, "model_manager">(
        "Every model the model manager knows, with its download state."),
    command<"get_model_info", Async, &get_model_info, "model_manager", "model_id">(
        "The entry of the model `modelId`; null when no model has that id."),
    command<"download_model", Async, &download_model, "model_manager", "model_id">(
        "Downloads the model `modelId` and replies when the download has ended (null when cancelled); progress, "
        "verification, extraction and the outcome also reach the pages as the model download events."),
    command<"delete_model", Async, &delete_model, "model_manager", "transcription_manager", "model_id">(
        "Deletes the files of the model `modelId` and emits \"model-deleted\". The model shipped with the installer "
        "cannot be deleted (\"{} is built into {} and can't be deleted\"); a model without files on disk gives "
        "\"No model files found to delete\"."),
    command<"cancel_download", Async, &cancel_download, "model_manager", "model_id">(
        "Cancels the running download of `modelId`: the partial file is kept for a later resume and "
        "\"model-download-cancelled\" is emitted, also when no download runs."),
    command<"set_active_model", Async, &set_active_model, "model_manager", "transcription_manager", "model_id">(
        "Makes `modelId` the active speech model: refused with \"Model load already in progress\" while a load "
        "runs, with \"Model not found: {}\" for an id that no model has and with \"Model not downloaded: {}\" when "
        "its files are missing; otherwise saves `selected_model` and loads the model at once, or, when the "
        "idle-unload setting is \"immediately\", only records the selection."),
    command<"get_current_model", Async, &get_current_model, "model_manager">(
        "The id of the selected model (`selected_model`)."),
    command<"get_transcription_model_status", Async, &get_transcription_model_status, "transcription_manager">(
        "The id of the model that is loaded now; null when none is loaded."),
    command<"is_model_loading", Async, &is_model_loading, "transcription_manager">(
        "True while no model is loaded (a load may be running), false once one is."),
    command<"rescan_local_models", Async, &rescan_local_models, "model_manager">(
        "Re-scans the models folder and the shared model-hub cache for models added since launch and emits "
        "\"models-updated\"; a rescan that starts while another runs is skipped."),
    command<"get_model_licenses", Sync, &get_model_licenses>(
        "Licence and attribution of every offered speech model, the one shipped with the installer first."),
    command<"open_models_dir", Sync, &open_models_dir>(
        "Opens the \"models\" folder of the application data directory, where users drop their own speech "
        "models, creating it when needed."),
    command<"get_default_model_status", Sync, &get_default_model_status, "model_manager">(
        "Whether the built-in speech model is ready, and how far an interrupted first-run download got."),
    command<"download_default_model", Async, &download_default_model, "model_manager">(
        "Downloads (or resumes) the built-in default model, verifies it, then registers and selects it and emits "
        "\"models-updated\"; progress arrives as \"default-model-progress\". Replies false at once when a download "
        "already runs, true when the model is installed and selected."),
};

}  // namespace

std::span<const bridge::CommandRow> model_command_rows() { return kModelCommandRows; }

}  // namespace murmex::commands
