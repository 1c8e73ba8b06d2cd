// Reading WAV files for transcription: the header as the rest of the program
// sees it, and every sample as a float ready for an engine. Meant for 16-bit
// integer PCM (the form recordings are written in), 8-bit integer PCM reads
// too; wider or floating-point samples are refused when they are read. Error
// texts are the reader's own and reach the user as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace murmex::audio {

enum class WavSampleFormat { Int, Float };

// "Int" or "Float".
std::string_view wav_sample_format_name(WavSampleFormat format);

struct WavSpec {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t bits_per_sample = 0;  // the bits that carry the value
  WavSampleFormat sample_format = WavSampleFormat::Int;
  std::uint16_t bytes_per_sample = 0;  // the bytes each sample takes in the file
  std::uint32_t sample_count = 0;      // over all channels
};

// Where a reader takes its bytes from: a file or bytes in memory.
class WavByteSource {
 public:
  virtual ~WavByteSource() = default;
  // Up to `size` bytes; fewer only at the end of the bytes or on a failure.
  virtual std::size_t read(std::uint8_t* out, std::size_t size) = 0;
  // The system's error text when the last short read was a failure, not the end.
  virtual std::optional<std::string> failure() const = 0;
  // How many bytes are left to read, when the source knows; only a hint for
  // sizing buffers (a file may still grow or shrink).
  virtual std::optional<std::uint64_t> remaining() const { return std::nullopt; }
};

// The bytes of sample data read at once; samples are converted block by block.
inline constexpr std::size_t kWavReadBlock = 64 * 1024;

// An open WAV file whose header has been read, positioned at the first sample.
// The file is closed when the reader goes.
class WavReader {
 public:
  const WavSpec& spec() const { return spec_; }
  // Every sample as v / 32767 of its 16-bit value (8-bit samples are the byte
  // minus 128, not scaled up), channels interleaved as stored. Nothing is
  // returned when a sample cannot be read. The list is sized once from the
  // announced count, but never beyond what the source still holds.
  Result<std::vector<float>> read_samples();

 private:
  friend Result<WavReader> open_wav_reader(std::unique_ptr<WavByteSource> source);
  WavReader(std::unique_ptr<WavByteSource> source, WavSpec spec) : source_(std::move(source)), spec_(spec) {}

  std::unique_ptr<WavByteSource> source_;
  WavSpec spec_;
};

// Opens the file (others may go on reading, writing or deleting it), reads it
// through an 8 KiB buffer and reads the header. Anything but a regular file is
// refused with the system's text for it, without waiting on it.
Result<WavReader> open_wav_reader(const std::filesystem::path& path);
// The same over any source (bytes in memory for tests and fuzzing).
Result<WavReader> open_wav_reader(std::unique_ptr<WavByteSource> source);
// The bytes are not copied: they must outlive the reader.
std::unique_ptr<WavByteSource> wav_bytes_source(std::span<const std::uint8_t> bytes);

// open_wav_reader, then every sample; the first error otherwise.
Result<std::vector<float>> read_wav_samples(const std::filesystem::path& path);

}  // namespace murmex::audio
