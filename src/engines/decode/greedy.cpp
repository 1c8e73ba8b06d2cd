#include "engines/decode/greedy.h"

#include <cmath>
#include <limits>

#include "common/log.h"

namespace murmex::engines {
namespace {

constexpr const char* kTarget = "murmex_engines::decode::greedy";

}  // namespace

std::size_t argmax_first(std::span<const float> row) { return argmax_first(row.data(), row.size(), 1); }

std::size_t argmax_first(const float* row, std::size_t count, std::ptrdiff_t stride) {
  float best = -std::numeric_limits<float>::infinity();
  std::size_t index = 0;
  const float* p = row;
  for (std::size_t i = 0; i < count; ++i, p += stride) {
    if (*p > best) {
      best = *p;
      index = i;
    }
  }
  return index;
}

bool RepeatGuard::accept(std::int64_t token) {
  if (last_ && *last_ == token) {
    ++run_;
    if (run_ > kMaxRepeatedTokens) {
      LOG_WARN(kTarget, "Greedy decode: token {} repeated {} consecutive times, stopping", token, run_);
      return false;
    }
  } else {
    run_ = 1;
  }
  last_ = token;
  return true;
}

std::uint64_t saturating_count(float value) {
  if (!(value > 0.0f)) return 0;
  // 2^64 is exactly representable; anything at or past it saturates.
  if (value >= 18446744073709551616.0f) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

std::uint64_t audio_token_budget(std::size_t samples, float tokens_per_second) {
  const float seconds = static_cast<float>(samples) / 16000.0f;
  return saturating_count(std::ceil(seconds * tokens_per_second));
}

}  // namespace murmex::engines
