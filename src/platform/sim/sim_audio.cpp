#include "platform/sim/sim_audio.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <thread>
#include <utility>

namespace murmex::platform::sim {

namespace {

// Past this many samples an output stream's recording stops growing, so a
// speaker left running cannot eat the test's memory.
constexpr std::size_t kMaxRecordedSamples = std::size_t{1} << 22;

std::size_t index_of(DataFlow flow) { return flow == DataFlow::Capture ? 0 : 1; }

struct StreamState {
  bool input = true;
  StreamConfig config;
  InputCallback on_input;
  OutputCallback on_output;
  StreamErrorCallback on_error;
  std::deque<SimBuffer> queue;
  std::deque<std::string> errors;
  bool playing = false;
  bool stop = false;
  bool in_callback = false;
  bool quiet = false;  // unplugged: nothing more is delivered
  std::size_t playback = 0;
};

}  // namespace

struct SimEndpoint::Core {
  mutable std::mutex mutex;
  mutable std::condition_variable changed;

  std::string name;
  std::optional<std::string> name_failure;
  StreamFormat default_format;
  std::optional<std::string> default_failure;
  std::vector<StreamFormatRange> ranges;
  bool ranges_set = false;
  std::optional<std::string> ranges_failure;
  std::optional<std::string> build_failure;
  std::optional<std::string> play_failure;
  bool unplugged = false;
  bool stalled = false;

  std::deque<SimBuffer> pending;
  std::optional<SimBuffer> idle;
  std::chrono::nanoseconds idle_period{std::chrono::milliseconds(5)};
  std::uint32_t output_period = 480;

  std::vector<std::shared_ptr<StreamState>> running;
  std::vector<SimPlayback> playbacks;
  std::size_t ended_playbacks = 0;
  Calls calls;
  std::vector<StreamConfig> built;
  std::size_t delivered = 0;

  bool live(const StreamState& s) const { return !stalled && !s.quiet; }
};

namespace {

using Core = SimEndpoint::Core;

// The buffer as the stream's format would carry it.
SimBuffer in_format(SimBuffer buffer, SampleFormat format) {
  if (buffer.format == format) return buffer;
  std::vector<float> samples(buffer.sample_count());
  decode_samples(buffer.format, buffer.bytes, samples);
  return SimBuffer::from_floats(format, samples);
}

// Runs an error callback with the lock released.
void report_error(Core& c, StreamState& s, std::unique_lock<std::mutex>& lock) {
  std::string message = std::move(s.errors.front());
  s.errors.pop_front();
  s.in_callback = true;
  lock.unlock();
  if (s.on_error) s.on_error(message);
  lock.lock();
  s.in_callback = false;
  c.changed.notify_all();
}

void run_input(Core& c, StreamState& s) {
  std::unique_lock lock(c.mutex);
  auto next_idle = std::chrono::steady_clock::now() + c.idle_period;
  auto ready = [&] { return s.stop || !s.errors.empty() || (c.live(s) && !s.queue.empty()); };
  for (;;) {
    bool idle_due = false;
    if (c.idle && c.live(s)) {
      if (!c.changed.wait_until(lock, next_idle, ready)) idle_due = true;
    } else {
      c.changed.wait(lock, [&] { return ready() || (c.idle && c.live(s)); });
      if (!ready()) {
        next_idle = std::chrono::steady_clock::now() + c.idle_period;
        continue;
      }
    }
    if (s.stop) return;
    if (!s.errors.empty()) {
      report_error(c, s, lock);
      continue;
    }
    SimBuffer buffer;
    if (c.live(s) && !s.queue.empty()) {
      buffer = std::move(s.queue.front());
      s.queue.pop_front();
    } else if (idle_due && c.idle) {
      buffer = *c.idle;
      next_idle = std::chrono::steady_clock::now() + c.idle_period;
    } else {
      continue;
    }
    s.in_callback = true;
    lock.unlock();
    buffer = in_format(std::move(buffer), s.config.sample_format);
    s.on_input(ConstAudioBuffer{buffer.format, s.config.channels, buffer.bytes});
    lock.lock();
    s.in_callback = false;
    ++c.delivered;
    c.changed.notify_all();
  }
}

void run_output(Core& c, StreamState& s) {
  std::unique_lock lock(c.mutex);
  for (;;) {
    c.changed.wait(lock, [&] { return s.stop || !s.errors.empty() || c.live(s); });
    if (s.stop) return;
    if (!s.errors.empty()) {
      report_error(c, s, lock);
      continue;
    }
    const std::size_t samples = std::size_t{c.output_period} * s.config.channels;
    const SampleFormat format = s.config.sample_format;
    s.in_callback = true;
    lock.unlock();
    std::vector<std::byte> bytes(samples * sample_size(format));
    s.on_output(AudioBuffer{format, s.config.channels, bytes});
    std::vector<float> written(samples);
    decode_samples(format, bytes, written);
    lock.lock();
    auto& recorded = c.playbacks[s.playback].samples;
    const std::size_t room = kMaxRecordedSamples - std::min(kMaxRecordedSamples, recorded.size());
    recorded.insert(recorded.end(), written.begin(), written.begin() + static_cast<std::ptrdiff_t>(std::min(room, samples)));
    s.in_callback = false;
    c.changed.notify_all();
    // A real device takes the next buffer only later; let the producer run.
    lock.unlock();
    std::this_thread::yield();
    lock.lock();
  }
}

class SimStream final : public AudioStream {
 public:
  SimStream(std::shared_ptr<Core> core, std::shared_ptr<StreamState> state)
      : core_(std::move(core)), state_(std::move(state)) {}

  ~SimStream() override {
    {
      std::lock_guard lock(core_->mutex);
      state_->stop = true;
      std::erase(core_->running, state_);
    }
    core_->changed.notify_all();
    if (thread_.joinable()) thread_.join();
    {
      std::lock_guard lock(core_->mutex);
      if (state_->playing && !state_->input) {
        core_->playbacks[state_->playback].ended = true;
        ++core_->ended_playbacks;
      }
    }
    core_->changed.notify_all();
  }

  Status play() override {
    {
      std::lock_guard lock(core_->mutex);
      if (core_->unplugged) return Error{kUnpluggedMessage};
      if (core_->play_failure) return Error{*core_->play_failure};
      if (state_->playing) return {};
      state_->playing = true;
      core_->running.push_back(state_);
      if (state_->input) {
        state_->queue = std::move(core_->pending);
        core_->pending.clear();
      } else {
        core_->playbacks.push_back(SimPlayback{state_->config, {}, false});
        state_->playback = core_->playbacks.size() - 1;
      }
    }
    core_->changed.notify_all();
    Core* core = core_.get();
    StreamState* state = state_.get();
    thread_ = std::thread([core, state] { state->input ? run_input(*core, *state) : run_output(*core, *state); });
    return {};
  }

 private:
  std::shared_ptr<Core> core_;
  std::shared_ptr<StreamState> state_;
  std::thread thread_;
};

}  // namespace

// ---- SimBuffer ---------------------------------------------------------------

SimBuffer SimBuffer::from_floats(SampleFormat format, std::span<const float> samples) {
  SimBuffer buffer;
  buffer.format = format;
  buffer.bytes.resize(samples.size() * sample_size(format));
  encode_samples(format, samples, buffer.bytes);
  return buffer;
}

SimBuffer SimBuffer::silence(SampleFormat format, std::size_t samples) {
  std::vector<float> zeros(samples, 0.0f);
  return from_floats(format, zeros);
}

// ---- SimEndpoint -------------------------------------------------------------

SimEndpoint::SimEndpoint(DataFlow flow, std::string name, StreamFormat default_format)
    : flow_(flow), core_(std::make_shared<Core>()) {
  core_->name = std::move(name);
  core_->default_format = default_format;
}

SimEndpoint::~SimEndpoint() = default;

Result<std::string> SimEndpoint::name() const {
  std::lock_guard lock(core_->mutex);
  ++core_->calls.name;
  if (core_->unplugged) return Error{kUnpluggedMessage};
  if (core_->name_failure) return Error{*core_->name_failure};
  return core_->name;
}

Result<StreamFormat> SimEndpoint::default_input_format() const {
  std::lock_guard lock(core_->mutex);
  ++core_->calls.default_input_format;
  if (core_->unplugged) return Error{kUnpluggedMessage};
  if (flow_ != DataFlow::Capture) return Error{"The endpoint does not capture audio"};
  if (core_->default_failure) return Error{*core_->default_failure};
  return core_->default_format;
}

Result<std::vector<StreamFormatRange>> SimEndpoint::supported_input_formats() const {
  std::lock_guard lock(core_->mutex);
  ++core_->calls.supported_input_formats;
  if (core_->unplugged) return Error{kUnpluggedMessage};
  if (flow_ != DataFlow::Capture) return Error{"The endpoint does not capture audio"};
  if (core_->ranges_failure) return Error{*core_->ranges_failure};
  if (core_->ranges_set) return core_->ranges;
  const StreamFormat& f = core_->default_format;
  return std::vector<StreamFormatRange>{{f.channels, f.sample_rate, f.sample_rate, f.buffer_size, f.sample_format}};
}

Result<StreamFormat> SimEndpoint::default_output_format() const {
  std::lock_guard lock(core_->mutex);
  ++core_->calls.default_output_format;
  if (core_->unplugged) return Error{kUnpluggedMessage};
  if (flow_ != DataFlow::Render) return Error{"The endpoint does not play audio"};
  if (core_->default_failure) return Error{*core_->default_failure};
  return core_->default_format;
}

namespace {

// The checks every stream build makes, in the order the system makes them;
// on success the configuration is recorded and the stream's state returned.
Result<std::shared_ptr<StreamState>> begin_build(SimEndpoint::Core& core, DataFlow endpoint_flow, DataFlow wanted,
                                                 const StreamConfig& config, bool has_callback) {
  if (core.unplugged) return Error{kUnpluggedMessage};
  if (endpoint_flow != wanted)
    return Error{wanted == DataFlow::Capture ? "The endpoint does not capture audio" : "The endpoint does not play audio"};
  if (core.build_failure) return Error{*core.build_failure};
  if (config.channels == 0 || config.sample_rate == 0 || !has_callback)
    return Error{"The requested stream configuration is not supported by the device."};
  core.built.push_back(config);
  auto state = std::make_shared<StreamState>();
  state->input = wanted == DataFlow::Capture;
  state->config = config;
  return state;
}

}  // namespace

Result<std::unique_ptr<AudioStream>> SimEndpoint::build_input_stream(const StreamConfig& config, InputCallback on_data,
                                                                     StreamErrorCallback on_error) const {
  std::lock_guard lock(core_->mutex);
  ++core_->calls.build_input;
  auto state = begin_build(*core_, flow_, DataFlow::Capture, config, static_cast<bool>(on_data));
  if (!state) return std::move(state).take_error();
  (*state)->on_input = std::move(on_data);
  (*state)->on_error = std::move(on_error);
  return std::unique_ptr<AudioStream>(std::make_unique<SimStream>(core_, std::move(state).value()));
}

Result<std::unique_ptr<AudioStream>> SimEndpoint::build_output_stream(const StreamConfig& config, OutputCallback on_data,
                                                                      StreamErrorCallback on_error) const {
  std::lock_guard lock(core_->mutex);
  ++core_->calls.build_output;
  auto state = begin_build(*core_, flow_, DataFlow::Render, config, static_cast<bool>(on_data));
  if (!state) return std::move(state).take_error();
  (*state)->on_output = std::move(on_data);
  (*state)->on_error = std::move(on_error);
  return std::unique_ptr<AudioStream>(std::make_unique<SimStream>(core_, std::move(state).value()));
}

void SimEndpoint::set_name(std::string name) {
  std::lock_guard lock(core_->mutex);
  core_->name = std::move(name);
  core_->name_failure.reset();
}

void SimEndpoint::fail_name(std::string message) {
  std::lock_guard lock(core_->mutex);
  core_->name_failure = std::move(message);
}

void SimEndpoint::set_default_format(StreamFormat format) {
  std::lock_guard lock(core_->mutex);
  core_->default_format = format;
  core_->default_failure.reset();
}

void SimEndpoint::fail_default_format(std::string message) {
  std::lock_guard lock(core_->mutex);
  core_->default_failure = std::move(message);
}

void SimEndpoint::set_supported_formats(std::vector<StreamFormatRange> ranges) {
  std::lock_guard lock(core_->mutex);
  core_->ranges = std::move(ranges);
  core_->ranges_set = true;
  core_->ranges_failure.reset();
}

void SimEndpoint::fail_supported_formats(std::string message) {
  std::lock_guard lock(core_->mutex);
  core_->ranges_failure = std::move(message);
}

void SimEndpoint::fail_build(std::string message) {
  std::lock_guard lock(core_->mutex);
  core_->build_failure = std::move(message);
}

void SimEndpoint::fail_play(std::string message) {
  std::lock_guard lock(core_->mutex);
  core_->play_failure = std::move(message);
}

void SimEndpoint::clear_failures() {
  std::lock_guard lock(core_->mutex);
  core_->name_failure.reset();
  core_->default_failure.reset();
  core_->ranges_failure.reset();
  core_->build_failure.reset();
  core_->play_failure.reset();
}

void SimEndpoint::unplug() {
  {
    std::lock_guard lock(core_->mutex);
    if (core_->unplugged) return;
    core_->unplugged = true;
    for (auto& stream : core_->running) {
      stream->errors.emplace_back(kUnpluggedMessage);
      stream->quiet = true;
      stream->queue.clear();
    }
    core_->pending.clear();
  }
  core_->changed.notify_all();
}

bool SimEndpoint::unplugged() const {
  std::lock_guard lock(core_->mutex);
  return core_->unplugged;
}

void SimEndpoint::feed(SimBuffer buffer) {
  {
    std::lock_guard lock(core_->mutex);
    if (core_->unplugged) return;  // nobody captures any more
    bool delivered = false;
    for (auto& stream : core_->running) {
      if (!stream->input) continue;
      stream->queue.push_back(buffer);
      delivered = true;
    }
    if (!delivered) core_->pending.push_back(std::move(buffer));
  }
  core_->changed.notify_all();
}

void SimEndpoint::set_idle_fill(std::optional<SimBuffer> buffer, std::chrono::nanoseconds period) {
  {
    std::lock_guard lock(core_->mutex);
    core_->idle = std::move(buffer);
    core_->idle_period = period;
  }
  core_->changed.notify_all();
}

void SimEndpoint::stall() {
  std::lock_guard lock(core_->mutex);
  core_->stalled = true;
}

void SimEndpoint::resume() {
  {
    std::lock_guard lock(core_->mutex);
    core_->stalled = false;
  }
  core_->changed.notify_all();
}

void SimEndpoint::raise_stream_error(std::string message) {
  {
    std::lock_guard lock(core_->mutex);
    for (auto& stream : core_->running) stream->errors.push_back(message);
  }
  core_->changed.notify_all();
}

bool SimEndpoint::wait_drained(std::chrono::nanoseconds limit) const {
  std::unique_lock lock(core_->mutex);
  return core_->changed.wait_for(lock, limit, [&] {
    return std::all_of(core_->running.begin(), core_->running.end(), [](const auto& s) {
      return !s->input || (s->queue.empty() && s->errors.empty() && !s->in_callback);
    });
  });
}

bool SimEndpoint::wait_delivered(std::size_t count, std::chrono::nanoseconds limit) const {
  std::unique_lock lock(core_->mutex);
  return core_->changed.wait_for(lock, limit, [&] { return core_->delivered >= count; });
}

bool SimEndpoint::wait_running(std::size_t count, std::chrono::nanoseconds limit) const {
  std::unique_lock lock(core_->mutex);
  return core_->changed.wait_for(lock, limit, [&] { return core_->running.size() >= count; });
}

std::size_t SimEndpoint::delivered_buffers() const {
  std::lock_guard lock(core_->mutex);
  return core_->delivered;
}

void SimEndpoint::set_output_period(std::uint32_t frames) {
  std::lock_guard lock(core_->mutex);
  core_->output_period = std::max<std::uint32_t>(frames, 1);
}

std::vector<SimPlayback> SimEndpoint::playbacks() const {
  std::lock_guard lock(core_->mutex);
  return core_->playbacks;
}

bool SimEndpoint::wait_ended_playbacks(std::size_t count, std::chrono::nanoseconds limit) const {
  std::unique_lock lock(core_->mutex);
  return core_->changed.wait_for(lock, limit, [&] { return core_->ended_playbacks >= count; });
}

SimEndpoint::Calls SimEndpoint::calls() const {
  std::lock_guard lock(core_->mutex);
  return core_->calls;
}

std::vector<StreamConfig> SimEndpoint::built_configs() const {
  std::lock_guard lock(core_->mutex);
  return core_->built;
}

std::size_t SimEndpoint::running_streams() const {
  std::lock_guard lock(core_->mutex);
  return core_->running.size();
}

// ---- SimAudioHost ------------------------------------------------------------

std::shared_ptr<SimEndpoint> SimAudioHost::add(DataFlow flow, std::string name, StreamFormat format) {
  auto endpoint = std::make_shared<SimEndpoint>(flow, std::move(name), format);
  std::lock_guard lock(mutex_);
  endpoints_.push_back(endpoint);
  const std::size_t i = index_of(flow);
  if (!default_set_[i] && !defaults_[i]) defaults_[i] = endpoint;
  return endpoint;
}

std::shared_ptr<SimEndpoint> SimAudioHost::add_input(std::string name, StreamFormat default_format) {
  return add(DataFlow::Capture, std::move(name), default_format);
}

std::shared_ptr<SimEndpoint> SimAudioHost::add_output(std::string name, StreamFormat default_format) {
  return add(DataFlow::Render, std::move(name), default_format);
}

void SimAudioHost::set_default(DataFlow flow, std::shared_ptr<SimEndpoint> endpoint) {
  std::lock_guard lock(mutex_);
  defaults_[index_of(flow)] = std::move(endpoint);
  default_set_[index_of(flow)] = true;
}

void SimAudioHost::fail_enumeration(std::string message) {
  std::lock_guard lock(mutex_);
  enumeration_failure_ = std::move(message);
}

void SimAudioHost::restore_enumeration() {
  std::lock_guard lock(mutex_);
  enumeration_failure_.reset();
}

Status SimAudioHost::set_default_output_mute(bool mute) {
  std::lock_guard lock(mutex_);
  mute_requests_.push_back(mute);
  const auto& speakers = defaults_[index_of(DataFlow::Render)];
  if (!speakers || speakers->unplugged()) return Error{"Element not found. (0x80070490)"};
  output_muted_ = mute;
  return {};
}

bool SimAudioHost::output_muted() const {
  std::lock_guard lock(mutex_);
  return output_muted_;
}

std::vector<bool> SimAudioHost::mute_requests() const {
  std::lock_guard lock(mutex_);
  return mute_requests_;
}

std::size_t SimAudioHost::enumerations() const {
  std::lock_guard lock(mutex_);
  return enumerations_;
}

Result<std::vector<std::shared_ptr<AudioEndpoint>>> SimAudioHost::active_endpoints() const {
  std::lock_guard lock(mutex_);
  ++enumerations_;
  if (enumeration_failure_) return Error{*enumeration_failure_};
  std::vector<std::shared_ptr<AudioEndpoint>> active;
  for (const auto& endpoint : endpoints_) {
    if (!endpoint->unplugged()) active.push_back(endpoint);
  }
  return active;
}

std::shared_ptr<AudioEndpoint> SimAudioHost::default_endpoint(DataFlow flow) const {
  std::lock_guard lock(mutex_);
  const auto& endpoint = defaults_[index_of(flow)];
  if (!endpoint || endpoint->unplugged()) return nullptr;
  return endpoint;
}

void attach_audio(Platform& platform, std::shared_ptr<SimAudioHost> host) { platform.audio = std::move(host); }

}  // namespace murmex::platform::sim
