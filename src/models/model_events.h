// The names and payloads of the model events the pages receive, and the
// "model-state-changed" payload shared with the transcription service.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/events.h"

namespace murmex::models {

namespace events {
using platform::PageEvents;
inline constexpr platform::EventName kDownloadProgress = PageEvents::kModelDownloadProgress;
inline constexpr platform::EventName kVerificationStarted = PageEvents::kModelVerificationStarted;
inline constexpr platform::EventName kVerificationCompleted = PageEvents::kModelVerificationCompleted;
inline constexpr platform::EventName kExtractionStarted = PageEvents::kModelExtractionStarted;
inline constexpr platform::EventName kExtractionCompleted = PageEvents::kModelExtractionCompleted;
inline constexpr platform::EventName kExtractionFailed = PageEvents::kModelExtractionFailed;
inline constexpr platform::EventName kDownloadComplete = PageEvents::kModelDownloadComplete;
inline constexpr platform::EventName kDownloadFailed = PageEvents::kModelDownloadFailed;
inline constexpr platform::EventName kDownloadCancelled = PageEvents::kModelDownloadCancelled;
inline constexpr platform::EventName kDeleted = PageEvents::kModelDeleted;
inline constexpr platform::EventName kModelsUpdated = PageEvents::kModelsUpdated;
inline constexpr platform::EventName kDefaultModelProgress = PageEvents::kDefaultModelProgress;
inline constexpr platform::EventName kModelStateChanged = PageEvents::kModelStateChanged;
}  // namespace events

// Events whose payload is the model id as a JSON string; a failure to send is ignored.
void emit_model_id_event(platform::EventSink& sink, platform::EventName event, std::string_view model_id);
// Events whose payload is {"model_id": id, "error": text}.
void emit_model_error_event(platform::EventSink& sink, platform::EventName event, std::string_view model_id,
                            std::string_view error);
// An event with the null payload.
void emit_null_event(platform::EventSink& sink, platform::EventName event);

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
