// The names and payloads of the model events the pages receive, and the
// "model-state-changed" payload shared with the transcription service.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace murmex::platform {
class EventSink;
}

namespace murmex::models {

namespace events {
inline constexpr std::string_view kDownloadProgress = "model-download-progress";
inline constexpr std::string_view kVerificationStarted = "model-verification-started";
inline constexpr std::string_view kVerificationCompleted = "model-verification-completed";
inline constexpr std::string_view kExtractionStarted = "model-extraction-started";
inline constexpr std::string_view kExtractionCompleted = "model-extraction-completed";
inline constexpr std::string_view kExtractionFailed = "model-extraction-failed";
inline constexpr std::string_view kDownloadComplete = "model-download-complete";
inline constexpr std::string_view kDownloadFailed = "model-download-failed";
inline constexpr std::string_view kDownloadCancelled = "model-download-cancelled";
inline constexpr std::string_view kDeleted = "model-deleted";
inline constexpr std::string_view kModelsUpdated = "models-updated";
inline constexpr std::string_view kDefaultModelProgress = "default-model-progress";
inline constexpr std::string_view kModelStateChanged = "model-state-changed";
}  // namespace events

// Events whose payload is the model id as a JSON string; a failure to send is ignored.
void emit_model_id_event(platform::EventSink& sink, std::string_view event, std::string_view model_id);
// Events whose payload is {"model_id": id, "error": text}.
void emit_model_error_event(platform::EventSink& sink, std::string_view event, std::string_view model_id,
                            std::string_view error);
// An event with the null payload.
void emit_null_event(platform::EventSink& sink, std::string_view event);

// The payload of "model-state-changed": always all four keys, in this order.
struct ModelStateEvent {
  std::string event_type;  // "loading_started", "loading_completed", "loading_failed", "unloaded", "selection_changed"
  std::optional<std::string> model_id;
  std::optional<std::string> model_name;
  std::optional<std::string> error;
};
std::string model_state_event_json(const ModelStateEvent& event);
// Sends "model-state-changed" to every window; callers may ignore the failure.
bool emit_model_state_changed(platform::EventSink& sink, const ModelStateEvent& event);

}  // namespace murmex::models
