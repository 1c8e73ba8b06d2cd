#include "audio/capture_stream.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "common/log.h"
#include "common/number_format.h"

namespace murmex::audio {

namespace {

using platform::SampleFormat;

// Runs on the audio system's thread; owns its scratch vectors and handshake state.
class CaptureCallback {
 public:
  CaptureCallback(SampleFormat format, std::uint16_t channels, Sender<AudioChunk> sender,
                  std::shared_ptr<std::atomic<bool>> flag)
      : format_(format),
        channels_(std::max<std::uint16_t>(channels, 1)),
        sender_(std::move(sender)),
        flag_(std::move(flag)) {}

  void operator()(const platform::ConstAudioBuffer& buffer) {
    if (flag_->load(std::memory_order_acquire)) {
      if (!end_of_stream_sent_) {
        (void)sender_.send(AudioChunk::EndOfStream());
        end_of_stream_sent_ = true;
      }
      return;
    }
    end_of_stream_sent_ = false;

    decoded_.resize(buffer.bytes.size() / platform::sample_size(format_));
    platform::decode_samples(format_, buffer.bytes, decoded_);
    std::vector<float> mono;
    if (channels_ == 1) {
      mono.assign(decoded_.begin(), decoded_.end());
    } else {
      // A trailing partial frame is dropped.
      const std::size_t frames = decoded_.size() / channels_;
      const float divisor = static_cast<float>(channels_);
      mono.reserve(frames);
      for (std::size_t f = 0; f < frames; ++f) {
        const float* frame = decoded_.data() + f * channels_;
        float sum = 0.0f;
        for (std::size_t c = 0; c < channels_; ++c) sum += frame[c];
        mono.push_back(sum / divisor);
      }
    }
    if (!sender_.send(AudioChunk::Samples(std::move(mono)))) {
      LOG_ERROR(kRecorderLogTarget, "Failed to send samples");
    }
  }

 private:
  SampleFormat format_;
  std::uint16_t channels_;
  Sender<AudioChunk> sender_;
  std::shared_ptr<std::atomic<bool>> flag_;
  std::vector<float> decoded_;  // keeps its capacity from call to call
  bool end_of_stream_sent_ = false;
};

std::string describe_name(const Result<std::string>& name) {
  return name.ok() ? name.value() : fmt::format("unknown ({})", name.error());
}

}  // namespace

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
    LOG_WARN(kRecorderLogTarget, "Could not enumerate input configs ({}), using device default", ranges.error());
    return default_format;
  }
  const std::uint32_t rate = default_format.sample_rate;
  const platform::StreamFormatRange* best = nullptr;
  for (const auto& range : ranges.value()) {
    if (range.min_sample_rate > rate || rate > range.max_sample_rate) continue;
    if (!best || format_preference(range.sample_format) > format_preference(best->sample_format)) best = &range;
  }
  if (!best) {
    LOG_WARN(kRecorderLogTarget, "No supported config matched device default rate {}, using default config", rate);
    return default_format;
  }
  return platform::StreamFormat{best->channels, rate, best->buffer_size, best->sample_format};
}

// ---- capture callback ----------------------------------------------------------

Result<platform::InputCallback> make_capture_callback(SampleFormat format, std::uint16_t channels,
                                                      Sender<AudioChunk> sender,
                                                      std::shared_ptr<std::atomic<bool>> end_of_stream_requested) {
  switch (format) {
    case SampleFormat::I8:
    case SampleFormat::I16:
    case SampleFormat::I32:
    case SampleFormat::U8:
    case SampleFormat::F32:
      return platform::InputCallback(
          CaptureCallback(format, channels, std::move(sender), std::move(end_of_stream_requested)));
    default:
      return make_error("Unsupported sample format: {}", platform::sample_format_name(format));
  }
}

void stream_error_callback(const std::string& message) { LOG_ERROR(kRecorderLogTarget, "Stream error: {}", message); }

// ---- stream set-up -------------------------------------------------------------

Result<CaptureStream> build_capture_stream(const platform::AudioEndpoint& device, InputConfigCache& cache,
                                           Sender<AudioChunk> sender,
                                           std::shared_ptr<std::atomic<bool>> end_of_stream_requested,
                                           const Clock& clock,
                                           std::function<void(const std::string& message)> on_error) {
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

  LOG_INFO(kRecorderLogTarget, "Using device: {}\nSample rate: {}\nChannels: {}\nFormat: {}", describe_name(name),
           format->sample_rate, format->channels, platform::sample_format_name(format->sample_format));

  auto callback = make_capture_callback(format->sample_format, format->channels, std::move(sender),
                                        std::move(end_of_stream_requested));
  if (!callback.ok()) return std::move(callback).take_error();
  const platform::StreamConfig config{format->channels, format->sample_rate, std::nullopt, format->sample_format};
  platform::StreamErrorCallback report = stream_error_callback;
  if (on_error) {
    report = [on_error = std::move(on_error)](const std::string& message) {
      stream_error_callback(message);
      on_error(message);
    };
  }
  auto stream = device.build_input_stream(config, std::move(callback).value(), std::move(report));
  if (!stream.ok()) return make_error("Failed to build input stream: {}", stream.error());
  const auto built = clock.now();

  if (auto played = stream.value()->play(); !played.ok()) {
    return make_error("Failed to start microphone stream: {}", played.error());
  }
  const auto playing = clock.now();

  LOG_DEBUG(kRecorderLogTarget, "mic worker init: fetch_config={} (cached={}) build_stream={} play={}",
            format_duration(configured - started), cached, format_duration(built - configured),
            format_duration(playing - built));

  if (!cached && named) cache.store(name.value(), *format);
  return CaptureStream{std::move(stream).value(), format->sample_rate};
}


}  // namespace murmex::audio
