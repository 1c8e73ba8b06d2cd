// What an ONNX engine's batch transcription hands to the transcription service:
// the text and, for engines that time their output, segments.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace murmex::engines {

struct TranscriptionSegment {
  float start = 0.0f;  // seconds
  float end = 0.0f;
  std::string text;

  bool operator==(const TranscriptionSegment&) const = default;
};

struct TranscriptionResult {
  std::string text;
  // Absent for engines that return no timings; an engine that times its output
  // gives a list, possibly empty.
  std::optional<std::vector<TranscriptionSegment>> segments;
};

}  // namespace murmex::engines
