#include "models/model_events.h"

namespace murmex::models {

constexpr json::FieldSpec kDefaultModelProgressFields[] = {
    json::field<&DefaultModelProgressEvent::downloaded>("downloaded", {}, "Bytes of the model file on disk so far."),
    json::field<&DefaultModelProgressEvent::total>("total", {}, "The model file's size."),
};
constexpr json::RecordSpec kDefaultModelProgress{.name = "DefaultModelProgress",
                                                 .fields = kDefaultModelProgressFields,
                                                 .doc = "How far the default model's download is."};
const json::RecordSpec& json_fields(const DefaultModelProgressEvent*) { return kDefaultModelProgress; }

constexpr json::FieldSpec kModelStateFields[] = {
    json::field<&ModelStateEvent::event_type>(
        "event_type", {}, "loading_started, loading_completed, loading_failed, unloaded or selection_changed."),
    json::field<&ModelStateEvent::model_id>("model_id"),
    json::field<&ModelStateEvent::model_name>("model_name"),
    json::field<&ModelStateEvent::error>("error"),
};
constexpr json::RecordSpec kModelState{
    .name = "ModelStateEvent", .fields = kModelStateFields, .doc = "A change of the loaded speech model."};
const json::RecordSpec& json_fields(const ModelStateEvent*) { return kModelState; }

}  // namespace murmex::models
