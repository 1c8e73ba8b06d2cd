#include "engines/decode/ctc.h"

#include <algorithm>
#include <optional>

#include "engines/decode/greedy.h"

namespace murmex::engines {

CtcResult ctc_greedy_decode(const LogitsView& logits, std::size_t valid_frames, std::uint32_t blank_id) {
  CtcResult result;
  std::optional<std::uint64_t> previous;
  const std::size_t frames = std::min(valid_frames, logits.frames);
  for (std::size_t t = 0; t < frames; ++t) {
    const float* row = logits.data + static_cast<std::ptrdiff_t>(t) * logits.frame_stride;
    const std::uint64_t best =
        logits.vocab_stride == 1 ? argmax_first({row, logits.vocab}) : argmax_first(row, logits.vocab, logits.vocab_stride);
    if (best != blank_id && best != previous) {
      result.ids.push_back(best);
      result.frames.push_back(static_cast<std::uint32_t>(t));
    }
    previous = best;
  }
  return result;
}

}  // namespace murmex::engines
