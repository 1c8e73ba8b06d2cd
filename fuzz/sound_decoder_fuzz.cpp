// Feeds arbitrary bytes to the decoder of the feedback sounds, which reads the
// user's own "custom_start.wav" and "custom_stop.wav" (any format libsndfile
// recognises from the content).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/sound_player.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto decoder = murmex::audio::SoundDecoder::open_memory(std::string(reinterpret_cast<const char*>(data), size));
  if (!decoder.ok()) return 0;
  // Whatever opens must have a shape the player can use.
  if (decoder->channels() < 1 || decoder->channels() > 64) __builtin_trap();
  if (decoder->sample_rate() < 1 || decoder->sample_rate() > 1'000'000) __builtin_trap();
  // Decode to the end (bounded: a lying frame count must not loop forever).
  std::vector<float> block(1024 * decoder->channels());
  for (int reads = 0; reads < 100'000; ++reads) {
    auto read = decoder->read(block);
    if (!read.ok() || read.value() == 0) break;
    if (read.value() > 1024) __builtin_trap();
  }
  return 0;
}
