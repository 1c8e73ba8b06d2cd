#include "dictation/dictation_events.h"

namespace murmex::dictation {

constexpr json::FieldSpec kOverlayErrorFields[] = {
    json::field<&OverlayErrorEvent::kind>("kind"),
};
constexpr json::RecordSpec kOverlayError{
    .name = "OverlayErrorEvent", .fields = kOverlayErrorFields, .doc = "The error card of the recording overlay."};
const json::RecordSpec& json_fields(const OverlayErrorEvent*) { return kOverlayError; }

constexpr json::FieldSpec kRecordingErrorFields[] = {
    json::field<&RecordingErrorEvent::error_type>("error_type"),
    json::field<&RecordingErrorEvent::detail>("detail"),
};
constexpr json::RecordSpec kRecordingError{
    .name = "RecordingErrorEvent", .fields = kRecordingErrorFields, .doc = "A recording that could not start."};
const json::RecordSpec& json_fields(const RecordingErrorEvent*) { return kRecordingError; }

constexpr json::FieldSpec kReviewTextFields[] = {
    json::field<&ReviewTextEvent::text>("text"),
    json::field<&ReviewTextEvent::ai_available>("ai_available"),
};
constexpr json::RecordSpec kReviewText{
    .name = "ReviewTextEvent", .fields = kReviewTextFields, .doc = "The text the review card shows."};
const json::RecordSpec& json_fields(const ReviewTextEvent*) { return kReviewText; }

}  // namespace murmex::dictation
