// Recording files: every dictation is kept as a 16-bit PCM mono 16 kHz WAV file
// with the canonical 44-byte header. Writes them, and reads one back to check that
// every sample arrived.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include "audio/audio_format.h"
#include "common/result.h"
#include "platform/file_io.h"

namespace murmex::audio {

inline constexpr std::size_t kWavHeaderBytes = 44;
// Both size fields are 32-bit: 36 + 2n must fit.
inline constexpr std::uint64_t kMaxWavSamples = 2'147'483'629;

// The 16-bit value a sample is stored as: scaled by 32767, clamped, truncated; NaN is 0.
std::int16_t wav_sample_from_float(float x);

// Writes header and samples to `out` (a file in the program, a fake in tests)
// through an 8 KiB buffer, then patches the two size fields. When it fails
// part way (a full disk), it still tries once to write out what it holds, and
// then makes the size fields tell exactly the whole samples that reached the
// file, so a partial recording stays readable; the first error is returned.
Status write_wav(platform::WritableFile& out, std::span<const float> samples);

// Creates or replaces the file at `path` with the samples as a recording.
// A failed or partial file is left where it is.
Status save_wav_file(const std::filesystem::path& path, std::span<const float> samples);

// What the header of a WAV file says, as far as checking a recording needs.
struct WavInfo {
  std::uint16_t format_tag = 0;  // 1: integer PCM, 3: IEEE float
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint32_t byte_rate = 0;
  std::uint16_t block_align = 0;
  std::uint16_t bits_per_sample = 0;
  std::uint64_t data_offset = 0;
  std::uint32_t data_size = 0;

  // Samples in the data chunk, over all channels.
  std::uint64_t sample_count() const { return data_size / (bits_per_sample / 8u); }
};

// Reads the RIFF structure of a whole file held in memory. Every size field is
// checked against the bytes that are really there.
Result<WavInfo> parse_wav(std::span<const std::uint8_t> file);
// Same for a file on disk; reads only the chunk headers. Anything but a
// regular file is refused without waiting on it.
Result<WavInfo> read_wav_info(const std::filesystem::path& path);

// Checks that the file at `path` is a recording holding `expected_samples` samples.
Status verify_wav_file(const std::filesystem::path& path, std::size_t expected_samples);

}  // namespace murmex::audio
