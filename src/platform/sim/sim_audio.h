// Simulated audio endpoints for tests and the headless mode: microphones that
// deliver scripted buffers in any format, rate and channel count, speakers
// that record what was played, and failures on demand (unreadable names and
// formats, refused or failing streams, denied access, stream errors, stalls,
// unplugging).
//
// Every running stream has a thread of its own that plays the audio system's
// callback thread. An input stream delivers the buffers fed to its endpoint in
// order, then waits for more (or repeats an idle buffer, when one is set). An
// output stream pulls buffers as fast as its callback fills them and keeps
// what was written.
#pragma once

#include <chrono>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/platform.h"

namespace murmex::platform::sim {

// The error every call on an unplugged endpoint returns.
inline constexpr const char* kUnpluggedMessage =
    "The requested device is no longer available. For example, it has been unplugged.";
// The error of a stream whose access the system refuses (WASAPI's text).
inline constexpr const char* kAccessDeniedMessage = "Access is denied. (0x80070005)";

// Interleaved samples in one format, as the audio system would hand them over.
// A buffer in another format than the stream's is converted on delivery.
struct SimBuffer {
  SampleFormat format = SampleFormat::F32;
  std::vector<std::byte> bytes;

  // Raw samples of the C type of `format` (int16_t for I16, uint8_t for U8, ...).
  template <typename T>
  static SimBuffer raw(SampleFormat format, std::span<const T> samples);
  template <typename T>
  static SimBuffer raw(SampleFormat format, const std::vector<T>& samples) {
    return raw(format, std::span<const T>(samples));
  }
  // Samples in -1..1 written in `format`.
  static SimBuffer from_floats(SampleFormat format, std::span<const float> samples);
  static SimBuffer silence(SampleFormat format, std::size_t samples);

  std::size_t sample_count() const { return bytes.size() / sample_size(format); }
};

// What one output stream was given to play.
struct SimPlayback {
  StreamConfig config;
  std::vector<float> samples;  // interleaved, decoded from the written bytes
  bool ended = false;          // the stream was destroyed
};

class SimEndpoint final : public AudioEndpoint {
 public:
  SimEndpoint(DataFlow flow, std::string name, StreamFormat default_format);
  ~SimEndpoint() override;
  SimEndpoint(const SimEndpoint&) = delete;
  SimEndpoint& operator=(const SimEndpoint&) = delete;

  // AudioEndpoint. The format queries answer for the endpoint's own direction
  // and fail for the other one.
  DataFlow data_flow() const override { return flow_; }
  Result<std::string> name() const override;
  Result<StreamFormat> default_input_format() const override;
  Result<std::vector<StreamFormatRange>> supported_input_formats() const override;
  Result<StreamFormat> default_output_format() const override;
  Result<std::unique_ptr<AudioStream>> build_input_stream(const StreamConfig& config, InputCallback on_data,
                                                          StreamErrorCallback on_error) const override;
  Result<std::unique_ptr<AudioStream>> build_output_stream(const StreamConfig& config, OutputCallback on_data,
                                                           StreamErrorCallback on_error) const override;

  // ---- set-up (any time; affects later calls)
  void set_name(std::string name);
  void fail_name(std::string message);
  void set_default_format(StreamFormat format);
  void fail_default_format(std::string message);
  // Starts as one range holding the default format at its rate.
  void set_supported_formats(std::vector<StreamFormatRange> ranges);
  void fail_supported_formats(std::string message);
  void fail_build(std::string message);
  void fail_play(std::string message);
  // Building a stream fails with kAccessDeniedMessage.
  void deny_access() { fail_build(kAccessDeniedMessage); }
  void clear_failures();
  // Gone for good: every call fails with kUnpluggedMessage, the host no
  // longer lists it, and running streams report that error once and go quiet.
  void unplug();
  bool unplugged() const;

  // ---- capture
  // Delivered to every running input stream; held for the next stream that
  // starts when none runs. Samples are interleaved for the stream's channels.
  void feed(SimBuffer buffer);
  // While a running stream has nothing fed, it delivers `buffer` every `period`
  // (a device that keeps capturing). Nothing turns it off again.
  void set_idle_fill(std::optional<SimBuffer> buffer, std::chrono::nanoseconds period = std::chrono::milliseconds(5));
  // A stalled endpoint delivers nothing (not fed buffers, not idle ones, and
  // its speakers pull nothing) until resumed.
  void stall();
  void resume();
  // Calls the error callback of every running stream, on its thread.
  void raise_stream_error(std::string message);
  // Waits until every running stream has delivered all that was fed and no
  // callback is in progress. False when that did not happen within `limit`.
  bool wait_drained(std::chrono::nanoseconds limit = std::chrono::seconds(10)) const;
  // Waits until the endpoint's streams have delivered `count` buffers in all.
  bool wait_delivered(std::size_t count, std::chrono::nanoseconds limit = std::chrono::seconds(10)) const;
  // Waits until at least `count` streams of the endpoint are playing.
  bool wait_running(std::size_t count, std::chrono::nanoseconds limit = std::chrono::seconds(10)) const;
  std::size_t delivered_buffers() const;

  // ---- render
  // Frames per buffer an output stream asks for (480 until set).
  void set_output_period(std::uint32_t frames);
  std::vector<SimPlayback> playbacks() const;
  // Waits until `count` output streams of the endpoint have been destroyed.
  bool wait_ended_playbacks(std::size_t count, std::chrono::nanoseconds limit = std::chrono::seconds(10)) const;

  // ---- what was asked
  struct Calls {
    int name = 0;
    int default_input_format = 0;
    int supported_input_formats = 0;
    int default_output_format = 0;
    int build_input = 0;
    int build_output = 0;
  };
  Calls calls() const;
  // Configurations of the streams built so far, in order.
  std::vector<StreamConfig> built_configs() const;
  std::size_t running_streams() const;

  struct Core;  // shared with the endpoint's streams

 private:
  DataFlow flow_;
  std::shared_ptr<Core> core_;
};

class SimAudioHost final : public AudioHost {
 public:
  static constexpr StreamFormat kDefaultInputFormat{1, 48000, std::nullopt, SampleFormat::F32};
  static constexpr StreamFormat kDefaultOutputFormat{2, 48000, std::nullopt, SampleFormat::F32};

  // Endpoints are listed in the order they were added. The first endpoint of
  // each flow is that flow's default until set_default says otherwise.
  std::shared_ptr<SimEndpoint> add_input(std::string name, StreamFormat default_format = kDefaultInputFormat);
  std::shared_ptr<SimEndpoint> add_output(std::string name, StreamFormat default_format = kDefaultOutputFormat);
  // Null: no default endpoint for that flow.
  void set_default(DataFlow flow, std::shared_ptr<SimEndpoint> endpoint);
  void fail_enumeration(std::string message);
  void restore_enumeration();
  std::size_t enumerations() const;

  Result<std::vector<std::shared_ptr<AudioEndpoint>>> active_endpoints() const override;
  std::shared_ptr<AudioEndpoint> default_endpoint(DataFlow flow) const override;
  Status set_default_output_mute(bool mute) override;

  // The speakers' mute switch as the program last left it, and every change
  // asked for, in order (also the refused ones).
  bool output_muted() const;
  std::vector<bool> mute_requests() const;

 private:
  std::shared_ptr<SimEndpoint> add(DataFlow flow, std::string name, StreamFormat format);

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<SimEndpoint>> endpoints_;
  std::shared_ptr<SimEndpoint> defaults_[2];
  bool default_set_[2] = {false, false};
  std::optional<std::string> enumeration_failure_;
  mutable std::size_t enumerations_ = 0;
  bool output_muted_ = false;
  std::vector<bool> mute_requests_;
};

// Makes `host` the platform's audio.
void attach_audio(Platform& platform, std::shared_ptr<SimAudioHost> host);

template <typename T>
SimBuffer SimBuffer::raw(SampleFormat format, std::span<const T> samples) {
  SimBuffer buffer;
  buffer.format = format;
  // A sample type that does not fit the format is a mistake in the test.
  assert(sizeof(T) == sample_size(format));
  if (sizeof(T) != sample_size(format)) return buffer;
  buffer.bytes.resize(samples.size_bytes());
  if (!samples.empty()) std::memcpy(buffer.bytes.data(), samples.data(), samples.size_bytes());
  return buffer;
}

}  // namespace murmex::platform::sim
