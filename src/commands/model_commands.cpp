#include "commands/model_commands.h"

#include <optional>
#include <string>
#include <vector>

#include "bridge/command_table.h"
#include "bridge/reply_json.h"
#include "commands/command_groups.h"
#include "commands/folder_commands.h"
#include "models/model_commands.h"
#include "models/model_manager.h"
#include "transcription/transcription_manager.h"

namespace murmex::models {

using bridge::describe;
using bridge::describe_member;
using bridge::NamedTypeDefinition;
using bridge::TypeRegistry;
using bridge::TypeTag;

NamedTypeDefinition describe_named(TypeTag<ModelInfo>, TypeRegistry& types) {
  using M = ModelInfo;
  return bridge::record_type("ModelInfo", "One speech model as the pages see it, with its download state.",
                             MURMEX_TYPE_LOCATION)
      .field("id", describe_member<&M::id>(types))
      .field("name", describe_member<&M::name>(types))
      .field("description", describe_member<&M::description>(types))
      .field("filename", describe_member<&M::filename>(types))
      .field("source", describe_member<&M::source>(types))
      .field("size_mb", describe_member<&M::size_mb>(types))
      .field("is_downloaded", describe_member<&M::is_downloaded>(types))
      .field("is_downloading", describe_member<&M::is_downloading>(types))
      .field("partial_size", describe_member<&M::partial_size>(types))
      .field("is_directory", describe_member<&M::is_directory>(types))
      .field("engine_type", describe_member<&M::engine_type>(types))
      .field("accuracy_score", describe_member<&M::accuracy_score>(types))
      .field("speed_score", describe_member<&M::speed_score>(types))
      .field("supports_translation", describe_member<&M::supports_translation>(types))
      .field("is_recommended", describe_member<&M::is_recommended>(types))
      .field("supported_languages", describe_member<&M::supported_languages>(types))
      .field("supports_language_selection", describe_member<&M::supports_language_selection>(types))
      .field("is_custom", describe_member<&M::is_custom>(types))
      .field("is_bundled", describe_member<&M::is_bundled>(types))
      .field("supports_streaming", describe_member<&M::supports_streaming>(types))
      .field("supports_language_detection", describe_member<&M::supports_language_detection>(types));
}

NamedTypeDefinition describe_named(TypeTag<ModelSource>, TypeRegistry& types) {
  return bridge::enum_type("ModelSource", "Where a model's files come from.", MURMEX_TYPE_LOCATION)
      .variant_with("Url",
                    {{"url", describe<std::string>(types), {}, false},
                     {"sha256", describe<std::optional<std::string>>(types), {}, false}})
      .variant_with("HuggingFace",
                    {{"repo_id", describe<std::string>(types), {}, false}, {"revision", describe<std::string>(types), {}, false}})
      .variant("Local");
}

NamedTypeDefinition describe_named(TypeTag<ModelLicense>, TypeRegistry& types) {
  using L = ModelLicense;
  return bridge::record_type("ModelLicense",
                             "License and attribution for one offered speech model, for the Open-source licenses view",
                             MURMEX_TYPE_LOCATION)
      .field("repo_id", describe_member<&L::repo_id>(types), "The model's repository id in the model catalog.")
      .field("name", describe_member<&L::name>(types))
      .field("base_model", describe_member<&L::base_model>(types),
             "The upstream model the GGUF file was converted from, if any.")
      .field("license", describe_member<&L::license>(types), "The licence id, such as \"cc-by-4.0\".")
      .field("license_url", describe_member<&L::license_url>(types), "The licence text's address, when known.")
      .field("attribution", describe_member<&L::attribution>(types), "A ready-to-display attribution line.")
      .field("bundled", describe_member<&L::bundled>(types),
             "True for the model shipped inside the installer, whose licence is always listed.");
}

NamedTypeDefinition describe_named(TypeTag<DefaultModelStatus>, TypeRegistry& types) {
  using S = DefaultModelStatus;
  return bridge::record_type("DefaultModelStatus", "What the first-run setup screen needs to know.",
                             MURMEX_TYPE_LOCATION)
      .field("installed", describe_member<&S::installed>(types),
             "The built-in model is ready: shipped in the installer, or downloaded and verified.")
      .field("shipped", describe_member<&S::shipped>(types), "It came inside the installer.")
      .field("downloading", describe_member<&S::downloading>(types), "A download of it is running now.")
      .field("downloaded_bytes", describe_member<&S::downloaded_bytes>(types),
             "Bytes on disk from an interrupted attempt: where a new download resumes.")
      .field("total_bytes", describe_member<&S::total_bytes>(types))
      .field("source_host", describe_member<&S::source_host>(types),
             "The host the model is fetched from, for guidance when downloads are blocked.");
}

}  // namespace murmex::models

namespace murmex::engines {

bridge::NamedTypeDefinition describe_named(bridge::TypeTag<EngineType>, bridge::TypeRegistry&) {
  return bridge::named_enum<EngineType>("EngineType", "The engine that runs a model.", MURMEX_TYPE_LOCATION);
}

}  // namespace murmex::engines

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

const bridge::CommandRow kRows[] = {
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

std::span<const bridge::CommandRow> model_command_rows() { return kRows; }

}  // namespace murmex::commands
