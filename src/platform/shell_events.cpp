#include "platform/shell_events.h"

namespace murmex::platform {

constexpr json::FieldSpec kOverlayHintFields[] = {
    json::field<&OverlayHintEvent::key>("key"),
    json::field_when_set<&OverlayHintEvent::count>("count", "Only when the hint has a count."),
    json::field<&OverlayHintEvent::ms>("ms", {}, "How long the hint shows."),
};
constexpr json::RecordSpec kOverlayHint{
    .name = "OverlayHintEvent", .fields = kOverlayHintFields, .doc = "A hint shown in the recording overlay."};
const json::RecordSpec& json_fields(const OverlayHintEvent*) { return kOverlayHint; }

constexpr json::FieldSpec kWindowResizedFields[] = {
    json::field<&WindowResizedEvent::width>("width"),
    json::field<&WindowResizedEvent::height>("height"),
};
constexpr json::RecordSpec kWindowResized{
    .name = "PhysicalSize", .fields = kWindowResizedFields, .doc = "A window's size in physical pixels."};
const json::RecordSpec& json_fields(const WindowResizedEvent*) { return kWindowResized; }

}  // namespace murmex::platform
