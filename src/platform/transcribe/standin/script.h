// A scripted model of the stand-in library: what the model says about itself
// and what each call on it returns, read from the GGUF metadata.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/transcribe/standin/config.h"
#include "platform/transcribe/standin/gguf.h"

namespace transcribe_standin {

struct CallScript {
  std::vector<std::int32_t> statuses;  // per invocation; past the end: 0
  bool status_every_time = false;      // a single status for every invocation
  std::uint32_t delay_ms = 0;
  std::string crash;                   // "", "exception" or "abort"
  std::optional<std::uint32_t> crash_at;
  std::vector<LogLine> logs;
  bool log_thread = false;

  std::int32_t status_for(std::uint32_t invocation) const;
  bool crashes_at(std::uint32_t invocation) const {
    return !crash.empty() && (!crash_at || *crash_at == invocation);
  }
};

struct ScriptedEntry {
  NullableText text;
  std::int64_t start_ms = 0, end_ms = 0;
  float probability = 0;
  std::uint32_t id = 0;
};

// What a run leaves readable in its session.
struct RunResults {
  NullableText text, detected_language;
  std::uint32_t timestamp_kind = 0;
  std::vector<ScriptedEntry> segments, words, tokens;
  std::array<float, 4> timings{};
  // Counts reported instead of the lists' lengths.
  std::optional<std::int32_t> segment_count, word_count, token_count;
};

struct ModelScript {
  NullableText architecture, name, variant;
  std::vector<NullableText> languages;
  bool streaming = false, translate = false, language_detect = false, initial_prompt = false;
  std::vector<std::uint32_t> accepted_extensions;
  std::map<std::string, CallScript, std::less<>> calls;

  bool echo = false;  // the run's text describes the parameters it was given
  RunResults results;

  std::vector<NullableText> stream_committed, stream_tentative;
  std::optional<NullableText> stream_final;
  bool stream_echo = false;

  const CallScript& call(std::string_view name) const;
};

// The script in `file`'s metadata, or nullopt with `error` naming the first
// key that is unknown or of the wrong type.
std::optional<ModelScript> read_script(const GgufFile& file, std::string& error);

// The speech architectures the stand-in runs.
bool is_speech_architecture(std::string_view name);

}  // namespace transcribe_standin
