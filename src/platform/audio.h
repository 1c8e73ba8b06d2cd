// The system's audio endpoints and streams: capture and render endpoints with
// their display names and formats, and input and output streams that the audio
// system drives through callbacks on a thread of its own (WASAPI on Windows).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace murmex::platform {

// Sample formats an endpoint may offer. In a buffer every sample takes
// sample_size() bytes in the machine's byte order; I24 sits in a 4-byte
// container, sign-extended from its low 24 bits.
enum class SampleFormat { I8, I16, I24, I32, I64, U8, U16, U32, U64, F32, F64 };

// "i8", "i16", "i24", "i32", "i64", "u8", "u16", "u32", "u64", "f32", "f64".
std::string_view sample_format_name(SampleFormat format);
std::size_t sample_size(SampleFormat format);

// Conversions between a format and 32-bit floats in -1..1 for the formats the
// program plays and the simulated endpoints record: signed integers scale by
// 2^-(bits-1), unsigned ones are first moved down by their midpoint. Encoding
// clamps to the format's range. `bytes` holds whole samples only.
void decode_samples(SampleFormat format, std::span<const std::byte> bytes, std::span<float> out);
void encode_samples(SampleFormat format, std::span<const float> samples, std::span<std::byte> out);

enum class DataFlow { Capture, Render };

// Buffer sizes an endpoint accepts, in frames.
struct BufferSizeRange {
  std::uint32_t min_frames = 0;
  std::uint32_t max_frames = 0;
  bool operator==(const BufferSizeRange&) const = default;
};

// One format an endpoint uses or proposes.
struct StreamFormat {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::optional<BufferSizeRange> buffer_size;  // none: the endpoint does not say
  SampleFormat sample_format = SampleFormat::F32;
  bool operator==(const StreamFormat&) const = default;
};

// A family of formats an endpoint supports: every rate from min to max.
struct StreamFormatRange {
  std::uint16_t channels = 0;
  std::uint32_t min_sample_rate = 0;
  std::uint32_t max_sample_rate = 0;
  std::optional<BufferSizeRange> buffer_size;
  SampleFormat sample_format = SampleFormat::F32;
  bool operator==(const StreamFormatRange&) const = default;
};

// For a system whose mixer converts: the device's own format first, then the
// others it converts to that the program reads, each at the device's channels
// over the rates from `min_rate` to `max_rate`.
std::vector<StreamFormatRange> converted_format_ranges(const StreamFormat& own, std::uint32_t min_rate,
                                                       std::uint32_t max_rate);

// What a stream is opened with.
struct StreamConfig {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::optional<std::uint32_t> buffer_frames;  // none: the audio system's default
  SampleFormat sample_format = SampleFormat::F32;
  bool operator==(const StreamConfig&) const = default;
};

// Interleaved samples in the stream's format.
struct ConstAudioBuffer {
  SampleFormat format;
  std::uint16_t channels;
  std::span<const std::byte> bytes;
  std::size_t sample_count() const { return bytes.size() / sample_size(format); }
};
struct AudioBuffer {
  SampleFormat format;
  std::uint16_t channels;
  std::span<std::byte> bytes;
  std::size_t sample_count() const { return bytes.size() / sample_size(format); }
};

// Called on the audio system's thread, one call at a time per stream. An
// output callback must fill every byte of the buffer it is given.
using InputCallback = std::function<void(const ConstAudioBuffer&)>;
using OutputCallback = std::function<void(const AudioBuffer&)>;
using StreamErrorCallback = std::function<void(const std::string& message)>;

// A built stream. It delivers nothing until play(); destroying it stops it,
// and once the destructor has returned no callback of the stream runs again.
class AudioStream {
 public:
  virtual ~AudioStream() = default;
  virtual Status play() = 0;
};

// An endpoint handle; copies of the shared pointer name the same endpoint. An
// endpoint that has gone away (unplugged) fails every call with an error.
class AudioEndpoint {
 public:
  virtual ~AudioEndpoint() = default;

  virtual DataFlow data_flow() const = 0;
  // The display name the system shows for the endpoint.
  virtual Result<std::string> name() const = 0;

  virtual Result<StreamFormat> default_input_format() const = 0;
  // In the order the endpoint lists them.
  virtual Result<std::vector<StreamFormatRange>> supported_input_formats() const = 0;
  virtual Result<StreamFormat> default_output_format() const = 0;

  virtual Result<std::unique_ptr<AudioStream>> build_input_stream(const StreamConfig& config, InputCallback on_data,
                                                                  StreamErrorCallback on_error) const = 0;
  virtual Result<std::unique_ptr<AudioStream>> build_output_stream(const StreamConfig& config, OutputCallback on_data,
                                                                   StreamErrorCallback on_error) const = 0;
};

class AudioHost {
 public:
  virtual ~AudioHost() = default;
  // Every endpoint in the active state, both data flows, in the system's order.
  virtual Result<std::vector<std::shared_ptr<AudioEndpoint>>> active_endpoints() const = 0;
  // The default endpoint of a data flow for the console role; null when there is none.
  virtual std::shared_ptr<AudioEndpoint> default_endpoint(DataFlow flow) const = 0;
  // Mutes or unmutes the default render endpoint (multimedia role) at the
  // system's volume control, so everything the speakers play falls silent.
  virtual Status set_default_output_mute(bool mute) = 0;
};

}  // namespace murmex::platform
