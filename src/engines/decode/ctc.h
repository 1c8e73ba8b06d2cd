// Greedy CTC decoding: per frame the arg-max token, blanks and repeats of the
// previous frame's token dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace murmex::engines {

// The scores of one utterance: frames x vocabulary, addressed through strides
// (in elements), so a tensor can be read in any layout without copying.
struct LogitsView {
  const float* data = nullptr;
  std::size_t frames = 0;
  std::size_t vocab = 0;
  std::ptrdiff_t frame_stride = 0;
  std::ptrdiff_t vocab_stride = 1;

  static LogitsView row_major(const float* data, std::size_t frames, std::size_t vocab) {
    return {data, frames, vocab, static_cast<std::ptrdiff_t>(vocab), 1};
  }
};

struct CtcResult {
  std::vector<std::uint64_t> ids;     // emitted tokens, in order
  std::vector<std::uint32_t> frames;  // the frame at which each was emitted
};

// Decodes the first `valid_frames` frames (at most logits.frames). A token is
// emitted when it is neither the blank nor the previous frame's arg-max, so a
// token held over frames counts once and one repeated across a blank twice.
CtcResult ctc_greedy_decode(const LogitsView& logits, std::size_t valid_frames, std::uint32_t blank_id);

}  // namespace murmex::engines
