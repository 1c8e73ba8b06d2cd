#include "audio/sound_player.h"


#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "audio/sndfile_library.h"
#include "audio/soxr_resampler.h"
#include "platform/files.h"

namespace murmex::audio {

namespace {

// Feedback sounds last a fraction of a second; a file far larger than any
// sound the user would choose is refused instead of being read whole.
constexpr std::uintmax_t kMaxFileBytes = 64u << 20;
constexpr int kMaxChannels = 64;
constexpr int kMaxSampleRate = 1'000'000;
// How long past the sound's own length playback may lag before it counts as stalled.
constexpr std::chrono::seconds kStallGrace{2};
// Longer than any sound anyone would play (a week).
constexpr double kMaxSoundSeconds = 7 * 24 * 3600.0;
constexpr std::size_t kBlockFrames = 1024;
constexpr const char* kStalledMessage = "Playback stalled: the output device stopped taking audio";

// libsndfile reads through these callbacks from bytes in memory.
struct MemorySoundFile {
  std::string data;
  sf_count_t position = 0;

  static sf_count_t size(void* self) {
    return static_cast<sf_count_t>(static_cast<MemorySoundFile*>(self)->data.size());
  }
  static sf_count_t seek(sf_count_t offset, int whence, void* self) {
    auto* s = static_cast<MemorySoundFile*>(self);
    sf_count_t base = whence == SEEK_CUR ? s->position : whence == SEEK_END ? static_cast<sf_count_t>(s->data.size()) : 0;
    sf_count_t target = base + offset;
    if (target < 0 || target > static_cast<sf_count_t>(s->data.size())) return -1;
    s->position = target;
    return s->position;
  }
  static sf_count_t read(void* ptr, sf_count_t count, void* self) {
    auto* s = static_cast<MemorySoundFile*>(self);
    if (count <= 0) return 0;
    sf_count_t left = static_cast<sf_count_t>(s->data.size()) - s->position;
    sf_count_t n = std::min(count, left);
    if (n <= 0) return 0;
    std::memcpy(ptr, s->data.data() + s->position, static_cast<std::size_t>(n));
    s->position += n;
    return n;
  }
  static sf_count_t write(const void*, sf_count_t, void*) { return 0; }
  static sf_count_t tell(void* self) { return static_cast<MemorySoundFile*>(self)->position; }
};

// Samples on their way from the decoding thread to the audio callback.
class PlaybackQueue {
 public:
  explicit PlaybackQueue(std::size_t capacity) : ring_(std::max<std::size_t>(capacity, 1)) {}

  // Producer, before the stream runs: queues what fits without waiting and
  // returns how many samples that was.
  std::size_t push_some(std::span<const float> samples) {
    std::lock_guard lock(mutex_);
    const std::size_t n = std::min(samples.size(), ring_.size() - size_);
    for (std::size_t i = 0; i < n; ++i) ring_[(head_ + size_ + i) % ring_.size()] = samples[i];
    size_ += n;
    return n;
  }

  // Producer: waits for room. False when playback has failed or stalled.
  bool push(std::span<const float> samples) {
    std::unique_lock lock(mutex_);
    while (!samples.empty()) {
      changed_.wait(lock, [&] { return error_ || stalled_ || size_ < ring_.size(); });
      if (error_ || stalled_) return false;
      std::size_t n = std::min(samples.size(), ring_.size() - size_);
      for (std::size_t i = 0; i < n; ++i) ring_[(head_ + size_ + i) % ring_.size()] = samples[i];
      size_ += n;
      samples = samples.subspan(n);
    }
    return true;
  }

  void finish_input() {
    std::lock_guard lock(mutex_);
    input_done_ = true;
  }

  // Audio thread: the next samples, silence where there are none.
  void fill(const platform::AudioBuffer& buffer) {
    const std::size_t count = buffer.sample_count();
    scratch_.assign(count, 0.0f);
    {
      std::lock_guard lock(mutex_);
      std::size_t n = std::min(count, size_);
      for (std::size_t i = 0; i < n; ++i) scratch_[i] = ring_[(head_ + i) % ring_.size()];
      head_ = (head_ + n) % ring_.size();
      size_ -= n;
      if (input_done_ && size_ == 0) played_ = true;
    }
    platform::encode_samples(buffer.format, scratch_, buffer.bytes);
    changed_.notify_all();
  }

  // The stall deadline passed: waiting producers give up.
  void stall() {
    {
      std::lock_guard lock(mutex_);
      stalled_ = true;
    }
    changed_.notify_all();
  }

  void fail(std::string message) {
    {
      std::lock_guard lock(mutex_);
      if (!error_) error_ = std::move(message);
    }
    changed_.notify_all();
  }

  // Waits until every queued sample went to the device, or playback failed or stalled.
  Status wait_played() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return played_ || error_ || stalled_; });
    if (error_) return Error{*error_};
    if (!played_) return Error{kStalledMessage};
    return {};
  }

  std::optional<std::string> error() const {
    std::lock_guard lock(mutex_);
    return error_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<float> ring_;
  std::size_t head_ = 0;
  std::size_t size_ = 0;
  bool input_done_ = false;
  bool played_ = false;
  bool stalled_ = false;
  std::optional<std::string> error_;
  std::vector<float> scratch_;  // audio thread only
};

// Frames of `in_channels` to frames of `out_channels`: mono is spread to every
// channel, anything folded to mono is the mean, otherwise channels are kept by
// position and missing ones are silent.
void map_channels(std::span<const float> in, std::size_t frames, std::size_t in_channels, std::size_t out_channels,
                  std::vector<float>& out) {
  out.assign(frames * out_channels, 0.0f);
  for (std::size_t f = 0; f < frames; ++f) {
    const float* src = in.data() + f * in_channels;
    float* dst = out.data() + f * out_channels;
    if (in_channels == out_channels) {
      std::copy(src, src + in_channels, dst);
    } else if (in_channels == 1) {
      std::fill(dst, dst + out_channels, src[0]);
    } else if (out_channels == 1) {
      float sum = 0.0f;
      for (std::size_t c = 0; c < in_channels; ++c) sum += src[c];
      dst[0] = sum / static_cast<float>(in_channels);
    } else {
      std::copy(src, src + std::min(in_channels, out_channels), dst);
    }
  }
}

// Decodes, converts and queues the whole sound. The queue is filled before
// `start` runs the stream, so the device gets the sound from its first buffer
// instead of silence while the file is being read. `start` is called when the
// queue is full or the whole sound is in it; later calls do nothing.
Status pump(SoundDecoder& decoder, PlaybackQueue& queue, const platform::StreamConfig& config, float gain,
            const std::function<Status()>& start) {
  const std::size_t in_channels = decoder.channels();
  const std::size_t out_channels = config.channels;
  std::optional<SoxrResampler> resampler;
  if (decoder.sample_rate() != config.sample_rate) {
    auto created = SoxrResampler::create(decoder.sample_rate(), config.sample_rate, static_cast<unsigned>(out_channels));
    if (!created) return make_error("Failed to convert the sound's sample rate: {}", created.error());
    resampler = std::move(created).value();
  }

  // A file at a very low rate played on a fast device grows by the rate ratio;
  // fewer input frames per block keep each converted block near kBlockFrames.
  const double ratio = static_cast<double>(config.sample_rate) / decoder.sample_rate();
  const std::size_t block_frames =
      std::clamp<std::size_t>(static_cast<std::size_t>(kBlockFrames / ratio), 1, kBlockFrames);
  std::vector<float> in(block_frames * in_channels);
  std::vector<float> mapped;

  bool started = false;
  auto deliver = [&](std::span<float> samples) -> Status {
    for (float& s : samples) s *= gain;
    if (!started) {
      samples = samples.subspan(queue.push_some(samples));
      if (samples.empty()) return {};
      if (auto s = start(); !s.ok()) return s;
      started = true;
    }
    if (!queue.push(samples)) {
      auto error = queue.error();
      return Error{error ? *error : kStalledMessage};
    }
    return {};
  };
  auto deliver_converted = [&](Result<std::span<float>> converted) -> Status {
    if (!converted) return make_error("Failed to convert the sound's sample rate: {}", converted.error());
    return converted->empty() ? Status{} : deliver(*converted);
  };

  for (;;) {
    auto read = decoder.read(in);
    if (!read.ok()) return std::move(read).take_error();
    const std::size_t frames = read.value();
    if (frames == 0) break;
    map_channels(in, frames, in_channels, out_channels, mapped);
    Status status = resampler ? deliver_converted(resampler->process(mapped)) : deliver(mapped);
    if (!status.ok()) return status;
  }
  if (resampler) {
    if (auto s = deliver_converted(resampler->drain()); !s.ok()) return s;
  }
  queue.finish_input();
  return start();
}

}  // namespace

// ---- SoundDecoder ------------------------------------------------------------

struct SoundDecoder::Impl {
  explicit Impl(const SndfileLibrary& library) : sf(library) {}
  const SndfileLibrary& sf;
  MemorySoundFile source;
  SF_VIRTUAL_IO io{};
  SF_INFO info{};
  SNDFILE* file = nullptr;
  ~Impl() {
    if (file) sf.close(file);
  }
};

SoundDecoder::SoundDecoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SoundDecoder::SoundDecoder(SoundDecoder&&) noexcept = default;
SoundDecoder& SoundDecoder::operator=(SoundDecoder&&) noexcept = default;
SoundDecoder::~SoundDecoder() = default;

Result<SoundDecoder> SoundDecoder::open_file(const std::filesystem::path& path) {
  // The user's own sounds are files from outside: never waited on (a FIFO),
  // and refused when far larger than any sound the user would choose.
  auto bytes = platform::read_outside_file(path, kMaxFileBytes);
  if (!bytes) return Error{bytes.error().message};
  return open_memory(std::move(bytes).value());
}

Result<SoundDecoder> SoundDecoder::open_memory(std::string bytes) {
  auto sf = sndfile_library();
  if (!sf) return make_error("Failed to decode sound: {}", sf.error());
  auto impl = std::make_unique<Impl>(**sf);
  impl->source.data = std::move(bytes);
  impl->io = SF_VIRTUAL_IO{&MemorySoundFile::size, &MemorySoundFile::seek, &MemorySoundFile::read,
                           &MemorySoundFile::write, &MemorySoundFile::tell};
  impl->file = impl->sf.open_virtual(&impl->io, SFM_READ, &impl->info, &impl->source);
  if (!impl->file) return make_error("Failed to decode sound: {}", impl->sf.strerror(nullptr));
  if (impl->info.channels < 1 || impl->info.channels > kMaxChannels)
    return make_error("Failed to decode sound: unsupported channel count {}", impl->info.channels);
  if (impl->info.samplerate < 1 || impl->info.samplerate > kMaxSampleRate)
    return make_error("Failed to decode sound: unsupported sample rate {}", impl->info.samplerate);
  return SoundDecoder(std::move(impl));
}

std::uint32_t SoundDecoder::sample_rate() const { return static_cast<std::uint32_t>(impl_->info.samplerate); }
std::uint16_t SoundDecoder::channels() const { return static_cast<std::uint16_t>(impl_->info.channels); }
std::int64_t SoundDecoder::frames() const { return impl_->info.frames; }

Result<std::size_t> SoundDecoder::read(std::span<float> out) {
  const sf_count_t capacity = static_cast<sf_count_t>(out.size() / channels());
  if (capacity == 0) return std::size_t{0};
  const SndfileLibrary& sf = impl_->sf;
  const sf_count_t n = sf.readf_float(impl_->file, out.data(), capacity);
  if (sf.error(impl_->file) != SF_ERR_NO_ERROR)
    return make_error("Failed to decode sound: {}", sf.strerror(impl_->file));
  return static_cast<std::size_t>(std::max<sf_count_t>(n, 0));
}

// ---- playback ------------------------------------------------------------------

float playback_gain(float stored_volume) {
  if (std::isnan(stored_volume)) return 1.0f;
  return std::clamp(stored_volume, 0.0f, 1.0f);
}

Status play_file_on(const platform::AudioEndpoint& device, const std::filesystem::path& path, float gain,
                    Clock& clock) {
  auto format = device.default_output_format();
  if (!format.ok()) return make_error("Failed to open output stream: {}", format.error());
  const platform::StreamConfig config{format->channels, format->sample_rate, std::nullopt, format->sample_format};
  if (config.channels == 0 || config.sample_rate == 0)
    return make_error("Failed to open output stream: unusable output format");

  // About half a second of audio between the decoder and the device, in whole
  // frames: the device takes whole frames, so a queue that ran dry mid-frame
  // would shift every later sample to the next channel.
  auto queue = std::make_shared<PlaybackQueue>(std::max<std::size_t>(config.sample_rate / 2, 1) * config.channels);
  auto stream = device.build_output_stream(
      config, [queue](const platform::AudioBuffer& buffer) { queue->fill(buffer); },
      [queue](const std::string& message) { queue->fail(fmt::format("Output stream error: {}", message)); });
  if (!stream.ok()) return make_error("Failed to open output stream: {}", stream.error());
  bool started = false;
  auto start = [&]() -> Status {
    if (started) return {};
    started = true;
    if (auto played = stream.value()->play(); !played.ok())
      return make_error("Failed to start output stream: {}", played.error());
    return {};
  };
  // The stream is started before the file is read as far as failures go: a
  // device that cannot start is reported ahead of a file that cannot be read.
  auto fail = [&](Status error) -> Status {
    if (auto s = start(); !s.ok()) return s;
    return error;
  };

  auto decoder = SoundDecoder::open_file(path);
  if (!decoder.ok()) return fail(std::move(decoder).take_error());

  // Capped so that a length read from a damaged file cannot overflow the clock.
  const double seconds = std::min(static_cast<double>(std::max<std::int64_t>(decoder->frames(), 0)) /
                                      decoder->sample_rate(),
                                  kMaxSoundSeconds);
  // A device that stops taking audio must not hold the caller for good: past
  // the sound's length and a grace, the play gives up.
  const auto stall_after = std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds)) +
                           std::chrono::duration_cast<Clock::Duration>(kStallGrace);
  const Clock::TimerId stall_timer =
      clock.schedule(stall_after, [weak = std::weak_ptr<PlaybackQueue>(queue)] {
        if (auto q = weak.lock()) q->stall();
      });
  Status played = pump(decoder.value(), *queue, config, gain, start);
  if (played.ok()) played = queue->wait_played();
  clock.cancel(stall_timer);
  if (!played.ok()) return fail(std::move(played));
  return {};
}

}  // namespace murmex::audio
