// The microphone's input stream for the recorder worker: the choice of the
// stream format (remembered per device), and the capture callback that turns
// every buffer into mono 32-bit floats and sends it to the worker.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/named_cache.h"
#include "common/channel.h"
#include "common/clock.h"
#include "common/result.h"
#include "platform/audio.h"

namespace murmex::audio {

// The log target of the microphone's stream and of the recorder worker on it.
inline constexpr const char* kRecorderLogTarget = "murmex_app_lib::audio_toolkit::audio::recorder";

// One message from the capture callback to the recorder worker.
struct AudioChunk {
  enum class Kind { Samples, EndOfStream };

  Kind kind = Kind::Samples;
  std::vector<float> samples;  // mono, at the device's rate; possibly empty

  static AudioChunk Samples(std::vector<float> samples) { return {Kind::Samples, std::move(samples)}; }
  static AudioChunk EndOfStream() { return {Kind::EndOfStream, {}}; }
  bool is_end_of_stream() const { return kind == Kind::EndOfStream; }
};

// A recorder's remembered input format: the one last opened successfully on
// a named device. Shared between the recorder and each worker it starts.
using InputConfigCache = NamedCache<platform::StreamFormat>;

// Preference among sample formats: f32 4, i16 3, i32 2, any other 1.
int format_preference(platform::SampleFormat format);

// The format to open given the device's default and its supported ranges:
// among the ranges (in the device's order) holding the default rate, the
// first of the highest preference supplies channels, format and buffer sizes;
// the rate stays the default's. Falls back to the default, with a warning,
// when the ranges are unreadable or none holds the default rate.
platform::StreamFormat choose_input_format(const platform::StreamFormat& default_format,
                                           const Result<std::vector<platform::StreamFormatRange>>& ranges);

// The capture callback for a stream of `format` with `channels` interleaved
// channels: while `end_of_stream_requested` is clear it sends every buffer as
// mono floats (the mean of each complete frame); once it is set it sends one
// EndOfStream and discards audio until the flag is cleared again. Formats
// other than i8, i16, i32, u8 and f32 are refused with
// "Unsupported sample format: {}".
Result<platform::InputCallback> make_capture_callback(platform::SampleFormat format, std::uint16_t channels,
                                                      Sender<AudioChunk> sender,
                                                      std::shared_ptr<std::atomic<bool>> end_of_stream_requested);

// Logs an error the audio system reports on a running capture stream.
void stream_error_callback(const std::string& message);

struct CaptureStream {
  std::unique_ptr<platform::AudioStream> stream;  // running; destroying it stops capture
  std::uint32_t sample_rate = 0;
};

// Chooses the format (from `cache` when it holds this device's), builds and
// starts the input stream with the capture callback, and remembers the format
// for a named device. Errors: "Failed to fetch preferred config: {}",
// "Unsupported sample format: {}", "Failed to build input stream: {}",
// "Failed to start microphone stream: {}". An error the running stream
// reports (its device went away) is logged and handed to `on_error`, on the
// sound system's thread.
Result<CaptureStream> build_capture_stream(const platform::AudioEndpoint& device, InputConfigCache& cache,
                                           Sender<AudioChunk> sender,
                                           std::shared_ptr<std::atomic<bool>> end_of_stream_requested,
                                           const Clock& clock,
                                           std::function<void(const std::string& message)> on_error = {});

}  // namespace murmex::audio
