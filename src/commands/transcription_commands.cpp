#include "commands/transcription_commands.h"

namespace murmex::commands {

ModelLoadStatus get_model_load_status(bridge::State<transcription::TranscriptionManager> manager) {
  return ModelLoadStatus{manager->is_model_loaded(), manager->current_model_id()};
}

void unload_model_manually(bridge::State<transcription::TranscriptionManager> manager) { manager->unload_model(); }

constexpr json::FieldSpec kModelLoadStatusFields[] = {
    json::field<&ModelLoadStatus::is_loaded>("is_loaded", json::required),
    json::field<&ModelLoadStatus::current_model>("current_model", json::required),
};
constexpr json::RecordSpec kModelLoadStatus{"ModelLoadStatus", kModelLoadStatusFields};
const json::RecordSpec& json_fields(const ModelLoadStatus*) { return kModelLoadStatus; }

}  // namespace murmex::commands
