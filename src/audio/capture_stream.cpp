#include "audio/capture_stream.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "common/log.h"
#include "common/number_format.h"

namespace murmex::audio {

namespace {

constexpr const char* kTarget = "murmex_app_lib::audio_toolkit::audio::recorder";

using platform::SampleFormat;

// Buffers carry no alignment promise, so each sample is copied out.
template <typename T>
T load(const std::byte* p) {
  T value;
  std::memcpy(&value, p, sizeof(T));
  return value;
}

float from_i8(const std::byte* p) { return static_cast<float>(load<std::int8_t>(p)) * 0x1p-7f; }
float from_i16(const std::byte* p) { return static_cast<float>(load<std::int16_t>(p)) * 0x1p-15f; }
float from_i32(const std::byte* p) { return static_cast<float>(static_cast<double>(load<std::int32_t>(p)) * 0x1p-31); }
float from_u8(const std::byte* p) { return (static_cast<float>(load<std::uint8_t>(p)) - 128.0f) * 0x1p-7f; }
float from_f32(const std::byte* p) { return load<float>(p); }

using Convert = float (*)(const std::byte*);

// Runs on the audio system's thread; owns its scratch vector and handshake state.
template <Convert convert, std::size_t kSize>
class CaptureCallback {
 public:
  CaptureCallback(std::uint16_t channels, Sender<AudioChunk> sender, std::shared_ptr<std::atomic<bool>> flag)
      : channels_(std::max<std::uint16_t>(channels, 1)), sender_(std::move(sender)), flag_(std::move(flag)) {}

  void operator()(const platform::ConstAudioBuffer& buffer) {
    if (flag_->load(std::memory_order_acquire)) {
      if (!end_of_stream_sent_) {
        (void)sender_.send(AudioChunk::EndOfStream());
        end_of_stream_sent_ = true;
      }
      return;
    }
    end_of_stream_sent_ = false;
    scratch_.clear();

    const std::byte* data = buffer.bytes.data();
    const std::size_t count = buffer.bytes.size() / kSize;
    if (channels_ == 1) {
      for (std::size_t i = 0; i < count; ++i) scratch_.push_back(convert(data + i * kSize));
    } else {
      // A trailing partial frame is dropped.
      const std::size_t frames = count / channels_;
      const float divisor = static_cast<float>(channels_);
      for (std::size_t f = 0; f < frames; ++f) {
        const std::byte* frame = data + f * channels_ * kSize;
        float sum = 0.0f;
        for (std::size_t c = 0; c < channels_; ++c) sum += convert(frame + c * kSize);
        scratch_.push_back(sum / divisor);
      }
    }
    // The worker gets an exact-size copy; the scratch vector keeps its capacity for the next call.
    if (!sender_.send(AudioChunk::Samples(std::vector<float>(scratch_.begin(), scratch_.end())))) {
      LOG_ERROR(kTarget, "Failed to send samples");
    }
  }

 private:
  std::uint16_t channels_;
  Sender<AudioChunk> sender_;
  std::shared_ptr<std::atomic<bool>> flag_;
  std::vector<float> scratch_;
  bool end_of_stream_sent_ = false;
};

std::string describe_name(const Result<std::string>& name) {
  return name.ok() ? name.value() : fmt::format("unknown ({})", name.error());
}

}  // namespace

// ---- InputConfigCache --------------------------------------------------------

std::optional<platform::StreamFormat> InputConfigCache::lookup(std::string_view device_name) const {
  std::lock_guard lock(mutex_);
  if (entry_ && entry_->device_name == device_name) return entry_->config;
  return std::nullopt;
}

std::optional<CachedInputConfig> InputConfigCache::entry() const {
  std::lock_guard lock(mutex_);
  return entry_;
}

void InputConfigCache::store(CachedInputConfig entry) {
  std::lock_guard lock(mutex_);
  entry_ = std::move(entry);
}

void InputConfigCache::clear() {
  std::lock_guard lock(mutex_);
  entry_.reset();
}

// ---- format choice -----------------------------------------------------------

int format_preference(SampleFormat format) {
  switch (format) {
    case SampleFormat::F32: return 4;
    case SampleFormat::I16: return 3;
    case SampleFormat::I32: return 2;
    default: return 1;
  }
}

platform::StreamFormat choose_input_format(const platform::StreamFormat& default_format,
                                           const Result<std::vector<platform::StreamFormatRange>>& ranges) {
  if (!ranges.ok()) {
    LOG_WARN(kTarget, "Could not enumerate input configs ({}), using device default", ranges.error());
    return default_format;
  }
  const std::uint32_t rate = default_format.sample_rate;
  const platform::StreamFormatRange* best = nullptr;
  for (const auto& range : ranges.value()) {
    if (range.min_sample_rate > rate || rate > range.max_sample_rate) continue;
    if (!best || format_preference(range.sample_format) > format_preference(best->sample_format)) best = &range;
  }
  if (!best) {
    LOG_WARN(kTarget, "No supported config matched device default rate {}, using default config", rate);
    return default_format;
  }
  return platform::StreamFormat{best->channels, rate, best->buffer_size, best->sample_format};
}

// ---- capture callback ----------------------------------------------------------

Result<platform::InputCallback> make_capture_callback(SampleFormat format, std::uint16_t channels,
                                                      Sender<AudioChunk> sender,
                                                      std::shared_ptr<std::atomic<bool>> end_of_stream_requested) {
  auto& flag = end_of_stream_requested;
  switch (format) {
    case SampleFormat::I8: return platform::InputCallback(CaptureCallback<from_i8, 1>(channels, std::move(sender), flag));
    case SampleFormat::I16: return platform::InputCallback(CaptureCallback<from_i16, 2>(channels, std::move(sender), flag));
    case SampleFormat::I32: return platform::InputCallback(CaptureCallback<from_i32, 4>(channels, std::move(sender), flag));
    case SampleFormat::U8: return platform::InputCallback(CaptureCallback<from_u8, 1>(channels, std::move(sender), flag));
    case SampleFormat::F32: return platform::InputCallback(CaptureCallback<from_f32, 4>(channels, std::move(sender), flag));
    default: return make_error("Unsupported sample format: {}", platform::sample_format_name(format));
  }
}

void stream_error_callback(const std::string& message) { LOG_ERROR(kTarget, "Stream error: {}", message); }

// ---- stream set-up -------------------------------------------------------------

Result<CaptureStream> build_capture_stream(const platform::AudioEndpoint& device, InputConfigCache& cache,
                                           Sender<AudioChunk> sender,
                                           std::shared_ptr<std::atomic<bool>> end_of_stream_requested,
                                           const Clock& clock) {
  const auto started = clock.now();
  const Result<std::string> name = device.name();
  // Without a usable name there is nothing to key the cache by.
  const bool named = name.ok() && !name.value().empty();

  std::optional<platform::StreamFormat> format;
  if (named) format = cache.lookup(name.value());
  const bool cached = format.has_value();

  if (!cached) {
    auto default_format = device.default_input_format();
    if (!default_format.ok()) return make_error("Failed to fetch preferred config: {}", default_format.error());
    format = choose_input_format(default_format.value(), device.supported_input_formats());
  }
  const auto configured = clock.now();

  LOG_INFO(kTarget, "Using device: {}\nSample rate: {}\nChannels: {}\nFormat: {}", describe_name(name),
           format->sample_rate, format->channels, platform::sample_format_name(format->sample_format));

  auto callback = make_capture_callback(format->sample_format, format->channels, std::move(sender),
                                        std::move(end_of_stream_requested));
  if (!callback.ok()) return std::move(callback).take_error();
  const platform::StreamConfig config{format->channels, format->sample_rate, std::nullopt, format->sample_format};
  auto stream = device.build_input_stream(config, std::move(callback).value(), stream_error_callback);
  if (!stream.ok()) return make_error("Failed to build input stream: {}", stream.error());
  const auto built = clock.now();

  if (auto played = stream.value()->play(); !played.ok()) {
    return make_error("Failed to start microphone stream: {}", played.error());
  }
  const auto playing = clock.now();

  LOG_DEBUG(kTarget, "mic worker init: fetch_config={} (cached={}) build_stream={} play={}",
            format_duration(configured - started), cached, format_duration(built - configured),
            format_duration(playing - built));

  if (!cached && named) cache.store(CachedInputConfig{name.value(), *format});
  return CaptureStream{std::move(stream).value(), format->sample_rate};
}


}  // namespace murmex::audio
