// The feature loops compiled for wider instruction sets: several frames at a
// time, one frame per vector lane, so the transform, the filterbank and the
// logarithms are the one-frame arithmetic on whole vectors, with no shuffles.
// Only plain data crosses into those files: an inline library function
// instantiated there would be compiled for the wide instructions, and the
// linker could keep that copy for the baseline code as well.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#define MURMEX_MEL_BATCH_X86 1
#else
#define MURMEX_MEL_BATCH_X86 0
#endif

namespace murmex::engines::mel_batch {

// One pass of the complex transform of half a frame (in place, decimation in
// time): blocks of `length` points made from `radix` interleaved transforms of
// length / radix points each.
struct Stage {
  std::uint32_t radix = 0;
  std::uint32_t length = 0;
  const float* twiddles = nullptr;  // per j < length / radix, per t in 1 .. radix - 1: e^(-2 pi i j t / length) as re, im
};

constexpr std::size_t kMaxStages = 32;

struct Job {
  // Frame k covers samples [k * hop, k * hop + window_length); samples past
  // the end count as zeros.
  const float* samples = nullptr;
  std::size_t sample_count = 0;
  std::size_t frames = 0;
  std::size_t hop = 0;
  std::size_t window_length = 0;
  const float* window = nullptr;
  // fbank: scaling and pre-emphasis before the window; otherwise the window only.
  bool preemphasis_on = false;
  float preemphasis = 0.0f;
  float scale = 1.0f;
  // Real transform of fft_size (even, >= window_length) points through the
  // complex transform of fft_size / 2.
  std::size_t fft_size = 0;
  Stage stages[kMaxStages];
  std::size_t stage_count = 0;
  const std::uint32_t* input_position = nullptr;  // per input point: its place in the transform buffer
  const float* split_twiddles = nullptr;  // k = 0 .. fft_size / 2: e^(-2 pi i k / fft_size) as re, im
  // Band m: weights band_weights[band_offset[m] ..] on bins band_first[m] .. band_end[m] - 1.
  std::size_t bands = 0;
  const std::uint32_t* band_first = nullptr;
  const std::uint32_t* band_end = nullptr;
  const std::uint32_t* band_offset = nullptr;
  const float* band_weights = nullptr;
  float floor = 0.0f;    // energies below become this
  float ceiling = 0.0f;  // and above this (infinity: none)
  float* out = nullptr;  // frames x bands
  float* scratch = nullptr;  // scratch_floats(lanes, fft_size) floats, 64-byte aligned
};

// One transform buffer of fft_size floats per lane, which the power spectrum
// then replaces: small enough for the first-level cache with 16 lanes of the
// sizes in use.
inline std::size_t scratch_floats(std::size_t lanes, std::size_t fft_size) { return lanes * fft_size; }

#if MURMEX_MEL_BATCH_X86
void rows_avx2(const Job& job);    // 8 frames per batch
void rows_avx512(const Job& job);  // 16 frames per batch
#endif

}  // namespace murmex::engines::mel_batch
