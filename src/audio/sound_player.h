// Playing a sound file on an output endpoint: the file is decoded (its format
// recognised from the content), mapped to the stream's channels and rate,
// scaled by a linear gain and written in the stream's sample format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "common/clock.h"
#include "common/result.h"
#include "platform/audio.h"

namespace murmex::audio {

// A decoder over a whole sound file (WAV and whatever else libsndfile reads).
class SoundDecoder {
 public:
  // Opens the file; a file that cannot be opened gives the system's text, and
  // anything but a regular file of at most 64 MiB is refused.
  static Result<SoundDecoder> open_file(const std::filesystem::path& path);
  // Decodes bytes already in memory.
  static Result<SoundDecoder> open_memory(std::string bytes);

  SoundDecoder(SoundDecoder&&) noexcept;
  SoundDecoder& operator=(SoundDecoder&&) noexcept;
  ~SoundDecoder();

  std::uint32_t sample_rate() const;
  std::uint16_t channels() const;
  std::int64_t frames() const;
  // Reads interleaved frames into `out` (whole frames only); the number of
  // frames read, 0 at the end.
  Result<std::size_t> read(std::span<float> out);

 private:
  struct Impl;
  explicit SoundDecoder(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The gain actually applied for a stored volume: finite values are clamped to
// 0..1 (1.0 plays the file unchanged); a value that is not a number plays at
// the default volume 1.0.
float playback_gain(float stored_volume);

// Plays `path` to its end on `device`, in the device's default output format,
// at `gain` (already a playback gain). Blocks until the last sample has been
// handed to the device, or until the stream reports an error, or until 2 s
// past the sound's own length have gone by on `clock` (a device that stopped
// taking audio).
Status play_file_on(const platform::AudioEndpoint& device, const std::filesystem::path& path, float gain,
                    Clock& clock);

}  // namespace murmex::audio
