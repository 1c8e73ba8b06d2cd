// The program's audio buffers: mono 32-bit float samples at 16 kHz, the rate
// the recorder produces, the voice-activity model and the speech engines take,
// and the recordings are stored at.
#pragma once

#include <cstdint>

namespace murmex::audio {

inline constexpr std::uint32_t kSampleRate = 16000;

}  // namespace murmex::audio
