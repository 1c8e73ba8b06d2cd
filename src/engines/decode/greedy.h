// Rules every greedy decoder of the engines shares: the arg-max over a row of
// scores, the repeat guard of the autoregressive decoders and the token budget
// derived from the length of the audio.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace murmex::engines {

// The index of the largest value: the first of equal maxima wins, NaN never
// wins, and a row with nothing above minus infinity (or no value) gives 0.
std::size_t argmax_first(std::span<const float> row);
// The same over a strided row (stride in elements, at least 1).
std::size_t argmax_first(const float* row, std::size_t count, std::ptrdiff_t stride);

// The transducer's rule: the last of equal maxima wins; comparisons with NaN
// fail, so a NaN never wins, and a NaN first entry (or an empty row) gives 0.
std::size_t argmax_last(std::span<const float> row);

// At most this many equal tokens in a row.
inline constexpr std::uint32_t kMaxRepeatedTokens = 8;

// Stops a decoder that predicts the same token over and over: the 9th equal
// token in a row is refused, with the warning "Greedy decode: token {} repeated
// {} consecutive times, stopping". The token is part of what was said, so it
// is redacted unless `log_content` is set. One guard per decoding call.
class RepeatGuard {
 public:
  explicit RepeatGuard(bool log_content = false) : log_content_(log_content) {}

  // True when `token` may be kept (it then counts as the last accepted token);
  // false when decoding must stop without it.
  bool accept(std::int64_t token);

 private:
  bool log_content_;
  std::optional<std::int64_t> last_;
  std::uint32_t run_ = 0;
};

// One step of the autoregressive decoders: the arg-max of the step's scores
// (argmax_first), unless it is `end_token` or the repeat guard refuses it; then
// nothing, and decoding stops without the token.
std::optional<std::int64_t> next_greedy_token(std::span<const float> scores, std::int64_t end_token,
                                              RepeatGuard& guard);

// A count from a 32-bit float, saturating: negative and NaN give 0, values past
// the range the largest count.
std::uint64_t saturating_count(float value);

// ceil(samples / 16000 x tokens_per_second), each step in 32-bit floats, as a
// saturating count: the token budget of decoders that scale it with the audio.
std::uint64_t audio_token_budget(std::size_t samples, float tokens_per_second);

}  // namespace murmex::engines
