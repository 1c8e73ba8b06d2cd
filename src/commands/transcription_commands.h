// The page commands about the loaded speech model: whether one is loaded and
// which, and unloading it on request.
#pragma once

#include <optional>
#include <string>

#include "bridge/command_table.h"
#include "bridge/type_catalogue.h"
#include "common/json_record.h"
#include "transcription/transcription_manager.h"

namespace murmex::commands {

struct ModelLoadStatus {
  bool is_loaded = false;
  std::optional<std::string> current_model;
  bool operator==(const ModelLoadStatus&) const = default;
};

ModelLoadStatus get_model_load_status(bridge::State<transcription::TranscriptionManager> manager);
// Succeeds also when nothing is loaded.
void unload_model_manually(bridge::State<transcription::TranscriptionManager> manager);

const json::RecordSpec& json_fields(const ModelLoadStatus*);

}  // namespace murmex::commands
