// The payloads of the model events the pages receive, and the
// "model-state-changed" payload shared with the transcription service.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/json_record.h"
#include "platform/page_event.h"

namespace murmex::models {

using platform::EventName;
using platform::PageEvents;

// Events whose payload is the model id.
template <const EventName& Name>
using ModelIdEvent = platform::ValueEvent<Name, std::string>;
using VerificationStartedEvent = ModelIdEvent<PageEvents::kModelVerificationStarted>;
using VerificationCompletedEvent = ModelIdEvent<PageEvents::kModelVerificationCompleted>;
using ExtractionStartedEvent = ModelIdEvent<PageEvents::kModelExtractionStarted>;
using ExtractionCompletedEvent = ModelIdEvent<PageEvents::kModelExtractionCompleted>;
using DownloadCompleteEvent = ModelIdEvent<PageEvents::kModelDownloadComplete>;
using DownloadCancelledEvent = ModelIdEvent<PageEvents::kModelDownloadCancelled>;
using ModelDeletedEvent = ModelIdEvent<PageEvents::kModelDeleted>;
// The list of models changed; the pages ask for it again.
using ModelsUpdatedEvent = platform::NullEvent<PageEvents::kModelsUpdated>;

// A download or extraction of a model that failed: one record under two names.
template <const EventName& Name>
struct ModelFailureEvent {
  static constexpr EventName kEvent = Name;
  std::string model_id;
  std::string error;
};
template <const EventName& Name>
inline constexpr json::FieldSpec kModelFailureFields[] = {
    json::field<&ModelFailureEvent<Name>::model_id>("model_id"),
    json::field<&ModelFailureEvent<Name>::error>("error"),
};
template <const EventName& Name>
inline constexpr json::RecordSpec kModelFailure{.name = "ModelErrorEvent",
                                                .fields = kModelFailureFields<Name>,
                                                .doc = "A model download or extraction that failed."};
template <const EventName& Name>
const json::RecordSpec& json_fields(const ModelFailureEvent<Name>*) {
  return kModelFailure<Name>;
}
using ExtractionFailedEvent = ModelFailureEvent<PageEvents::kModelExtractionFailed>;
using DownloadFailedEvent = ModelFailureEvent<PageEvents::kModelDownloadFailed>;

// How far the default model's download is, in bytes of its file.
struct DefaultModelProgressEvent {
  static constexpr EventName kEvent = PageEvents::kDefaultModelProgress;
  std::uint64_t downloaded = 0;
  std::uint64_t total = 0;
};
const json::RecordSpec& json_fields(const DefaultModelProgressEvent*);

// The payload of "model-state-changed": always all four keys, in this order.
struct ModelStateEvent {
  static constexpr EventName kEvent = PageEvents::kModelStateChanged;
  std::string event_type;  // "loading_started", "loading_completed", "loading_failed", "unloaded", "selection_changed"
  std::optional<std::string> model_id;
  std::optional<std::string> model_name;
  std::optional<std::string> error;
};
const json::RecordSpec& json_fields(const ModelStateEvent*);

}  // namespace murmex::models
