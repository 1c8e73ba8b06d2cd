// Feeds arbitrary bytes to the WAV header reader that checks saved recordings.
#include <cstddef>
#include <cstdint>
#include <span>

#include "audio/wav_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto info = murmex::audio::parse_wav(std::span<const std::uint8_t>(data, size));
  if (info.ok()) {
    // Whatever is accepted must describe bytes that are really there.
    if (info->data_offset + info->data_size > size) __builtin_trap();
    if (info->bits_per_sample < 8 || info->channels == 0 || info->block_align == 0) __builtin_trap();
    if (info->data_size % info->block_align != 0) __builtin_trap();
    (void)info->sample_count();
  }
  return 0;
}
