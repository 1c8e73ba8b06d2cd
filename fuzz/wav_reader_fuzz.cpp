// Feeds arbitrary bytes to both WAV readers: the header check of saved
// recordings and the reader that turns a WAV file into samples for transcription.
#include <cstddef>
#include <cstdint>
#include <span>

#include "audio/wav_reader.h"
#include "audio/wav_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  auto info = murmex::audio::parse_wav(bytes);
  if (info.ok()) {
    // Whatever is accepted must describe bytes that are really there.
    if (info->data_offset + info->data_size > size) __builtin_trap();
    if (info->bits_per_sample < 8 || info->channels == 0 || info->block_align == 0) __builtin_trap();
    if (info->data_size % info->block_align != 0) __builtin_trap();
    (void)info->sample_count();
  }

  auto reader = murmex::audio::open_wav_reader(murmex::audio::wav_bytes_source(bytes));
  if (reader.ok()) {
    const auto spec = reader->spec();
    if (spec.channels == 0 || spec.bytes_per_sample == 0) __builtin_trap();
    auto samples = reader->read_samples();
    if (samples.ok()) {
      // Every sample announced, none invented, each a scaled 16-bit value.
      if (samples->size() != spec.sample_count) __builtin_trap();
      if (samples->size() * spec.bytes_per_sample > size) __builtin_trap();
      for (float x : *samples)
        if (!(x >= -32768.0f / 32767.0f && x <= 1.0f)) __builtin_trap();
    }
  }
  return 0;
}
