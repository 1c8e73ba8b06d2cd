#include "models/model_events.h"

#include "common/json_text.h"
#include "platform/events.h"

namespace murmex::models {

void emit_model_id_event(platform::EventSink& sink, platform::EventName event, std::string_view model_id) {
  std::string payload;
  json::append_json_string(payload, model_id);
  (void)sink.emit_all(event, std::move(payload));
}

void emit_model_error_event(platform::EventSink& sink, platform::EventName event, std::string_view model_id,
                            std::string_view error) {
  std::string payload;
  json::ObjectWriter w(payload);
  w.string("model_id", model_id);
  w.string("error", error);
  w.finish();
  (void)sink.emit_all(event, std::move(payload));
}

void emit_null_event(platform::EventSink& sink, platform::EventName event) { (void)sink.emit_all(event, "null"); }

std::string model_state_event_json(const ModelStateEvent& event) {
  std::string out;
  json::ObjectWriter w(out);
  w.string("event_type", event.event_type);
  auto optional = [&w](std::string_view key, const std::optional<std::string>& value) {
    if (value) {
      w.string(key, *value);
    } else {
      w.null(key);
    }
  };
  optional("model_id", event.model_id);
  optional("model_name", event.model_name);
  optional("error", event.error);
  w.finish();
  return out;
}

bool emit_model_state_changed(platform::EventSink& sink, const ModelStateEvent& event) {
  return sink.emit_all(events::kModelStateChanged, model_state_event_json(event)).ok();
}

}  // namespace murmex::models
