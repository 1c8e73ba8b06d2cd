#include "platform/linux/audio/pulse_audio.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/core.h>

namespace murmex::platform::linux_desktop {
namespace {

// The client library's thread; every callback of a stream runs on it.
constexpr const char* kPulseThreadName = "murmex-audio";
// What the capture stream asks the server to hand over at once when the
// caller leaves the buffer size to the system: 10 ms keeps the level meter
// and the frames close behind the voice without waking the thread too often.
constexpr std::uint32_t kPulseDefaultCaptureMs = 10;
// The playback stream keeps 100 ms queued at the server: a feedback sound
// still starts at once, and a thread woken late on a busy machine does not
// leave a gap in it.
constexpr std::uint32_t kPulseDefaultPlaybackMs = 100;

// Holds the client library's lock, except on its own thread, which already
// holds it while it runs a callback.
class PulseLoopLock {
 public:
  explicit PulseLoopLock(pa_threaded_mainloop* loop)
      : loop_(loop), held_(loop && !pa_threaded_mainloop_in_thread(loop)) {
    if (held_) pa_threaded_mainloop_lock(loop_);
  }
  ~PulseLoopLock() {
    if (held_) pa_threaded_mainloop_unlock(loop_);
  }
  PulseLoopLock(const PulseLoopLock&) = delete;
  PulseLoopLock& operator=(const PulseLoopLock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
  bool held_;
};

std::optional<pa_sample_format_t> pulse_format_of(SampleFormat format) {
  switch (format) {
    case SampleFormat::U8:
      return PA_SAMPLE_U8;
    case SampleFormat::I16:
      return PA_SAMPLE_S16NE;
    case SampleFormat::I24:
      return PA_SAMPLE_S24_32NE;
    case SampleFormat::I32:
      return PA_SAMPLE_S32NE;
    case SampleFormat::F32:
      return PA_SAMPLE_FLOAT32NE;
    default:
      return std::nullopt;
  }
}

// The device's own format as the program names it. Formats the program has
// no name for (a-law, packed 24-bit, the other byte order) are offered as
// 32-bit floats, which the server converts to without loss.
SampleFormat sample_format_of(pa_sample_format_t format) {
  switch (format) {
    case PA_SAMPLE_U8:
      return SampleFormat::U8;
    case PA_SAMPLE_S16NE:
      return SampleFormat::I16;
    case PA_SAMPLE_S24_32NE:
      return SampleFormat::I24;
    case PA_SAMPLE_S32NE:
      return SampleFormat::I32;
    default:
      return SampleFormat::F32;
  }
}

// What the program needs to know of one source or sink.
struct PulseDevice {
  std::string name;  // the server's identifier, stable while the device exists
  std::string description;
  pa_sample_spec spec{};
};

PulseDevice pulse_device_of(const char* name, const char* description, const pa_sample_spec& spec) {
  PulseDevice device{name ? name : "", description ? description : "", spec};
  if (device.description.empty()) device.description = device.name;
  return device;
}

// One connection to the server, shared by the host, its endpoints and their
// streams, so the connection outlives every stream made on it.
class PulseConnection {
 public:
  PulseConnection(std::string application_name, std::string server)
      : application_name_(std::move(application_name)), server_(std::move(server)) {}
  ~PulseConnection() {
    if (!loop_) return;
    pa_threaded_mainloop_lock(loop_);
    drop_context();
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
  }
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  // The client library's thread, started on first use so a program that
  // never touches sound (the headless command line) never starts it. Null
  // when it cannot start.
  pa_threaded_mainloop* loop() {
    std::call_once(started_, [this] {
      loop_ = pa_threaded_mainloop_new();
      if (!loop_) return;
      pa_threaded_mainloop_set_name(loop_, kPulseThreadName);
      if (pa_threaded_mainloop_start(loop_) < 0) {
        pa_threaded_mainloop_free(loop_);
        loop_ = nullptr;
      }
    });
    return loop_;
  }

  // The live context, connecting first when there is none. Called with the lock held.
  Result<pa_context*> context() {
    if (!loop_) return make_error("the sound server's client could not start");
    if (context_ && pa_context_get_state(context_) == PA_CONTEXT_READY) return context_;
    drop_context();
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), application_name_.c_str());
    if (!context_) return make_error("the sound server's client could not start");
    pa_context_set_state_callback(context_, &PulseConnection::on_state, this);
    // A user without a running server gets none started behind their back.
    if (pa_context_connect(context_, server_.empty() ? nullptr : server_.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      return unreachable();
    }
    for (;;) {
      pa_context_state_t state = pa_context_get_state(context_);
      if (state == PA_CONTEXT_READY) return context_;
      if (!PA_CONTEXT_IS_GOOD(state)) return unreachable();
      pa_threaded_mainloop_wait(loop_);
    }
  }

  // Waits for `operation` to finish (or to be cancelled when the connection
  // is lost) and releases it. Called with the lock held, never on the loop's thread.
  Status await(pa_operation* operation) {
    if (!operation) return make_error("the sound server refused the request: {}", last_error());
    pa_operation_set_state_callback(operation, &PulseConnection::on_operation, this);
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop_);
    bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    pa_operation_unref(operation);
    if (!done) return make_error("the sound server did not answer: {}", last_error());
    return {};
  }

  std::string last_error() const { return context_ ? pa_strerror(pa_context_errno(context_)) : "not connected"; }

  void signal() { pa_threaded_mainloop_signal(loop_, 0); }

  // One source or sink by its identifier; an error when the server no longer has it.
  Result<PulseDevice> device(DataFlow flow, const std::string& name) {
    auto ctx = context();
    if (!ctx) return std::move(ctx).take_error();
    Lookup lookup{this, {}};
    pa_operation* operation =
        flow == DataFlow::Capture
            ? pa_context_get_source_info_by_name(*ctx, name.c_str(), &Lookup::on_source, &lookup)
            : pa_context_get_sink_info_by_name(*ctx, name.c_str(), &Lookup::on_sink, &lookup);
    // A name the server does not know ends the operation with an error, not an empty list.
    if (auto waited = await(operation); !waited || lookup.found.empty()) {
      return make_error("The audio device `{}` is no longer available", name);
    }
    return std::move(lookup.found.front());
  }

  Result<std::vector<PulseDevice>> devices(DataFlow flow) {
    auto ctx = context();
    if (!ctx) return std::move(ctx).take_error();
    Lookup lookup{this, {}};
    pa_operation* operation = flow == DataFlow::Capture
                                  ? pa_context_get_source_info_list(*ctx, &Lookup::on_source, &lookup)
                                  : pa_context_get_sink_info_list(*ctx, &Lookup::on_sink, &lookup);
    if (auto waited = await(operation); !waited) return std::move(waited).take_error();
    return std::move(lookup.found);
  }

  // The identifier of the server's default source or sink; empty when it has none.
  Result<std::string> default_name(DataFlow flow) {
    auto ctx = context();
    if (!ctx) return std::move(ctx).take_error();
    struct Answer {
      PulseConnection* self;
      DataFlow flow;
      std::string name;
    } answer{this, flow, {}};
    pa_operation* operation = pa_context_get_server_info(
        *ctx,
        [](pa_context*, const pa_server_info* info, void* data) {
          auto* answer = static_cast<Answer*>(data);
          const char* name = info ? (answer->flow == DataFlow::Capture ? info->default_source_name
                                                                       : info->default_sink_name)
                                  : nullptr;
          if (name) answer->name = name;
          answer->self->signal();
        },
        &answer);
    if (auto waited = await(operation); !waited) return std::move(waited).take_error();
    return std::move(answer.name);
  }

 private:
  struct Lookup {
    PulseConnection* self;
    std::vector<PulseDevice> found;

    static void on_source(pa_context*, const pa_source_info* info, int end, void* data) {
      auto* lookup = static_cast<Lookup*>(data);
      if (end == 0 && info) lookup->found.push_back(pulse_device_of(info->name, info->description, info->sample_spec));
      if (end != 0) lookup->self->signal();
    }
    static void on_sink(pa_context*, const pa_sink_info* info, int end, void* data) {
      auto* lookup = static_cast<Lookup*>(data);
      if (end == 0 && info) lookup->found.push_back(pulse_device_of(info->name, info->description, info->sample_spec));
      if (end != 0) lookup->self->signal();
    }
  };

  static void on_state(pa_context*, void* data) { static_cast<PulseConnection*>(data)->signal(); }
  static void on_operation(pa_operation*, void* data) { static_cast<PulseConnection*>(data)->signal(); }

  Error unreachable() {
    std::string reason = last_error();
    drop_context();
    return make_error("cannot reach the sound server{}: {}", server_.empty() ? "" : fmt::format(" at {}", server_),
                      reason);
  }

  void drop_context() {
    if (!context_) return;
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
  }

  std::string application_name_;
  std::string server_;
  std::once_flag started_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
};

// A stream on one source or sink. The server moves a stream whose device goes
// away to another one; the program asks it not to, so a removed microphone
// ends the recording on it (as an unplugged one does on Windows) instead of
// silently carrying on with another.
class PulseStream final : public AudioStream {
 public:
  PulseStream(std::shared_ptr<PulseConnection> connection, StreamConfig config, std::string display_name,
              InputCallback on_input, OutputCallback on_output, StreamErrorCallback on_error)
      : connection_(std::move(connection)),
        config_(config),
        display_name_(std::move(display_name)),
        on_input_(std::move(on_input)),
        on_output_(std::move(on_output)),
        on_error_(std::move(on_error)) {}

  ~PulseStream() override {
    PulseLoopLock lock(connection_->loop());
    if (!stream_) return;
    // Once the callbacks are cleared under the lock, none can run again.
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
  }

  // Connects the stream, paused, to `device`. Called with the lock held.
  Status connect(pa_context* context, DataFlow flow, const std::string& device) {
    pa_sample_spec spec{*pulse_format_of(config_.sample_format), config_.sample_rate,
                        static_cast<std::uint8_t>(config_.channels)};
    pa_channel_map map;
    pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_WAVEEX);
    stream_ = pa_stream_new(context, flow == DataFlow::Capture ? "Microphone" : "Sound", &spec, &map);
    if (!stream_) return make_error("the sound server refused the stream: {}", connection_->last_error());
    pa_stream_set_state_callback(stream_, &PulseStream::on_state, this);

    std::uint32_t frames = config_.buffer_frames.value_or(
        config_.sample_rate * (flow == DataFlow::Capture ? kPulseDefaultCaptureMs : kPulseDefaultPlaybackMs) / 1000);
    std::uint32_t bytes = std::max<std::uint32_t>(1, frames) * static_cast<std::uint32_t>(pa_frame_size(&spec));
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(-1);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_DONT_MOVE |
                                                PA_STREAM_ADJUST_LATENCY);
    int connected;
    if (flow == DataFlow::Capture) {
      attr.fragsize = bytes;
      pa_stream_set_read_callback(stream_, &PulseStream::on_read, this);
      connected = pa_stream_connect_record(stream_, device.c_str(), &attr, flags);
    } else {
      attr.tlength = bytes;
      pa_stream_set_write_callback(stream_, &PulseStream::on_write, this);
      connected = pa_stream_connect_playback(stream_, device.c_str(), &attr, flags, nullptr, nullptr);
    }
    if (connected < 0) return make_error("the sound server refused the stream: {}", connection_->last_error());
    for (;;) {
      pa_stream_state_t state = pa_stream_get_state(stream_);
      if (state == PA_STREAM_READY) break;
      if (!PA_STREAM_IS_GOOD(state)) return make_error("the stream could not be opened: {}", connection_->last_error());
      pa_threaded_mainloop_wait(connection_->loop());
    }
    ready_ = true;
    return {};
  }

  Status play() override {
    PulseLoopLock lock(connection_->loop());
    if (pa_stream_get_state(stream_) != PA_STREAM_READY) {
      return make_error(kPulseDeviceGoneMessage, display_name_, connection_->last_error());
    }
    return connection_->await(pa_stream_cork(stream_, 0, &PulseStream::on_success, this));
  }

 private:
  static void on_success(pa_stream*, int, void* data) { static_cast<PulseStream*>(data)->connection_->signal(); }

  static void on_state(pa_stream* stream, void* data) {
    auto* self = static_cast<PulseStream*>(data);
    self->connection_->signal();
    pa_stream_state_t state = pa_stream_get_state(stream);
    // A stream that was running and is failed or ended by the server lost its
    // device (or the whole server): said once, then the stream is quiet.
    if (!self->ready_ || self->error_reported_ || PA_STREAM_IS_GOOD(state)) return;
    self->error_reported_ = true;
    if (self->on_error_) self->on_error_(fmt::format(kPulseDeviceGoneMessage, self->display_name_,
                                                     self->connection_->last_error()));
  }

  static void on_read(pa_stream* stream, std::size_t, void* data) {
    auto* self = static_cast<PulseStream*>(data);
    while (pa_stream_readable_size(stream) > 0) {
      const void* bytes = nullptr;
      std::size_t size = 0;
      if (pa_stream_peek(stream, &bytes, &size) < 0 || size == 0) return;
      // A hole (data lost at the server) has no bytes; it is skipped.
      if (bytes && self->on_input_) {
        self->on_input_(ConstAudioBuffer{self->config_.sample_format, self->config_.channels,
                                         std::span(static_cast<const std::byte*>(bytes), size)});
      }
      pa_stream_drop(stream);
    }
  }

  static void on_write(pa_stream* stream, std::size_t wanted, void* data) {
    auto* self = static_cast<PulseStream*>(data);
    std::size_t frame = sample_size(self->config_.sample_format) * self->config_.channels;
    wanted -= wanted % frame;
    while (wanted > 0) {
      void* bytes = nullptr;
      std::size_t size = wanted;
      if (pa_stream_begin_write(stream, &bytes, &size) < 0 || !bytes) return;
      size -= size % frame;
      if (size == 0) {
        pa_stream_cancel_write(stream);
        return;
      }
      if (self->on_output_) {
        self->on_output_(AudioBuffer{self->config_.sample_format, self->config_.channels,
                                     std::span(static_cast<std::byte*>(bytes), size)});
      } else {
        std::memset(bytes, 0, size);
      }
      if (pa_stream_write(stream, bytes, size, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
      wanted -= size;
    }
  }

  std::shared_ptr<PulseConnection> connection_;
  StreamConfig config_;
  std::string display_name_;
  InputCallback on_input_;
  OutputCallback on_output_;
  StreamErrorCallback on_error_;
  pa_stream* stream_ = nullptr;
  bool ready_ = false;           // connected; a failure from now on is a lost device
  bool error_reported_ = false;  // touched on the loop's thread only
};

class PulseEndpoint final : public AudioEndpoint {
 public:
  PulseEndpoint(std::shared_ptr<PulseConnection> connection, DataFlow flow, std::string device)
      : connection_(std::move(connection)), flow_(flow), device_(std::move(device)) {}

  DataFlow data_flow() const override { return flow_; }

  Result<std::string> name() const override {
    auto found = lookup();
    if (!found) return std::move(found).take_error();
    return std::move(found->description);
  }

  Result<StreamFormat> default_input_format() const override { return default_format(DataFlow::Capture); }
  Result<StreamFormat> default_output_format() const override { return default_format(DataFlow::Render); }

  // The device's own format first, then the others the server converts to
  // (and the program reads), over every rate the server accepts.
  Result<std::vector<StreamFormatRange>> supported_input_formats() const override {
    auto own = default_format(DataFlow::Capture);
    if (!own) return std::move(own).take_error();
    return converted_format_ranges(*own, 1, PA_RATE_MAX);
  }

  Result<std::unique_ptr<AudioStream>> build_input_stream(const StreamConfig& config, InputCallback on_data,
                                                          StreamErrorCallback on_error) const override {
    return build(DataFlow::Capture, config, std::move(on_data), nullptr, std::move(on_error));
  }
  Result<std::unique_ptr<AudioStream>> build_output_stream(const StreamConfig& config, OutputCallback on_data,
                                                           StreamErrorCallback on_error) const override {
    return build(DataFlow::Render, config, nullptr, std::move(on_data), std::move(on_error));
  }

 private:
  Result<PulseDevice> lookup() const {
    PulseLoopLock lock(connection_->loop());
    return connection_->device(flow_, device_);
  }

  Result<StreamFormat> default_format(DataFlow asked) const {
    if (asked != flow_) {
      return make_error("`{}` is {} device", device_, flow_ == DataFlow::Capture ? "a capture" : "a playback");
    }
    auto found = lookup();
    if (!found) return std::move(found).take_error();
    return StreamFormat{found->spec.channels, found->spec.rate, std::nullopt, sample_format_of(found->spec.format)};
  }

  Result<std::unique_ptr<AudioStream>> build(DataFlow asked, const StreamConfig& config, InputCallback on_input,
                                             OutputCallback on_output, StreamErrorCallback on_error) const {
    if (asked != flow_) {
      return make_error("`{}` is {} device", device_, flow_ == DataFlow::Capture ? "a capture" : "a playback");
    }
    if (!pulse_format_of(config.sample_format)) {
      return make_error("the sound server has no {} samples", sample_format_name(config.sample_format));
    }
    pa_sample_spec spec{*pulse_format_of(config.sample_format), config.sample_rate,
                        static_cast<std::uint8_t>(config.channels)};
    if (config.channels > PA_CHANNELS_MAX || !pa_sample_spec_valid(&spec)) {
      return make_error("the sound server takes no stream of {} channels at {} Hz", config.channels,
                        config.sample_rate);
    }
    PulseLoopLock lock(connection_->loop());
    auto found = connection_->device(flow_, device_);
    if (!found) return std::move(found).take_error();
    auto context = connection_->context();
    if (!context) return std::move(context).take_error();
    auto stream = std::make_unique<PulseStream>(connection_, config, found->description, std::move(on_input),
                                                std::move(on_output), std::move(on_error));
    if (auto connected = stream->connect(*context, flow_, device_); !connected) {
      return std::move(connected).take_error();
    }
    return std::unique_ptr<AudioStream>(std::move(stream));
  }

  std::shared_ptr<PulseConnection> connection_;
  DataFlow flow_;
  std::string device_;
};

class PulseHost final : public AudioHost {
 public:
  explicit PulseHost(std::shared_ptr<PulseConnection> connection) : connection_(std::move(connection)) {}

  // Sources (monitors of the sinks among them, so what another program plays
  // can be dictated from), then sinks, each in the server's order.
  Result<std::vector<std::shared_ptr<AudioEndpoint>>> active_endpoints() const override {
    PulseLoopLock lock(connection_->loop());
    std::vector<std::shared_ptr<AudioEndpoint>> endpoints;
    for (DataFlow flow : {DataFlow::Capture, DataFlow::Render}) {
      auto devices = connection_->devices(flow);
      if (!devices) return std::move(devices).take_error();
      for (auto& device : *devices) endpoints.push_back(std::make_shared<PulseEndpoint>(connection_, flow, device.name));
    }
    return endpoints;
  }

  std::shared_ptr<AudioEndpoint> default_endpoint(DataFlow flow) const override {
    PulseLoopLock lock(connection_->loop());
    auto name = connection_->default_name(flow);
    if (!name || name->empty()) return nullptr;
    // The server may still name a device it has just lost.
    if (!connection_->device(flow, *name)) return nullptr;
    return std::make_shared<PulseEndpoint>(connection_, flow, *name);
  }

  Status set_default_output_mute(bool mute) override {
    PulseLoopLock lock(connection_->loop());
    auto context = connection_->context();
    if (!context) return std::move(context).take_error();
    struct Answer {
      PulseConnection* connection;
      bool done = false;
    } answer{connection_.get()};
    pa_operation* operation = pa_context_set_sink_mute_by_name(
        *context, "@DEFAULT_SINK@", mute ? 1 : 0,
        [](pa_context*, int success, void* data) {
          auto* answer = static_cast<Answer*>(data);
          answer->done = success != 0;
          answer->connection->signal();
        },
        &answer);
    if (auto waited = connection_->await(operation); !waited) return waited;
    if (!answer.done) return make_error("the speakers could not be {}: {}", mute ? "muted" : "unmuted",
                                        connection_->last_error());
    return {};
  }

 private:
  std::shared_ptr<PulseConnection> connection_;
};

}  // namespace

std::shared_ptr<AudioHost> make_pulse_audio_host(std::string application_name, std::string server) {
  return std::make_shared<PulseHost>(std::make_shared<PulseConnection>(std::move(application_name), std::move(server)));
}

}  // namespace murmex::platform::linux_desktop
