#include "transcription/stream_events.h"

#include "common/json_text.h"

namespace murmex::transcription {

std::string stream_text_event_json(std::string_view committed, std::string_view tentative) {
  std::string out = "{\"committed\":";
  json::append_json_string(out, committed);
  out += ",\"tentative\":";
  json::append_json_string(out, tentative);
  out += '}';
  return out;
}

}  // namespace murmex::transcription
