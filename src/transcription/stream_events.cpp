#include "transcription/stream_events.h"

namespace murmex::transcription {

constexpr std::string_view kPhaseNames[] = {"listening", "working"};
constexpr json::EnumSpec kPhase = json::EnumSpec{kPhaseNames}.of_type("StreamPhase");
const json::EnumSpec& json_enum_names(StreamPhase) { return kPhase; }

constexpr std::string_view kWorkKindNames[] = {"transcribing", "polishing"};
constexpr json::EnumSpec kWorkKind = json::EnumSpec{kWorkKindNames}.of_type("StreamWorkKind");
const json::EnumSpec& json_enum_names(StreamWorkKind) { return kWorkKind; }

constexpr json::FieldSpec kStreamTextFields[] = {
    json::field<&StreamTextEvent::committed>("committed", {}, "Text that no longer changes."),
    json::field<&StreamTextEvent::tentative>("tentative", {}, "Text that may still change."),
};
constexpr json::RecordSpec kStreamText{
    .name = "StreamTextEvent", .fields = kStreamTextFields, .doc = "The live text of a streaming dictation."};
const json::RecordSpec& json_fields(const StreamTextEvent*) { return kStreamText; }

constexpr json::FieldSpec kStreamPhaseFields[] = {
    json::field<&StreamPhaseEvent::phase>("phase"),
    json::field_when_set<&StreamPhaseEvent::kind>("kind", "Present while the phase is working."),
};
constexpr json::RecordSpec kStreamPhaseRecord{
    .name = "StreamPhaseEvent", .fields = kStreamPhaseFields, .doc = "The phase of the streaming card."};
const json::RecordSpec& json_fields(const StreamPhaseEvent*) { return kStreamPhaseRecord; }

}  // namespace murmex::transcription
