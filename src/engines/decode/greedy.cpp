#include "engines/decode/greedy.h"

#include <cmath>
#include <limits>
#include <string>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define MURMEX_ARGMAX_SSE2 1
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define MURMEX_ARGMAX_AVX2 1
#endif

#include "common/log.h"

namespace murmex::engines {
namespace {

constexpr const char* kGreedyLogTarget = "murmex_engines::decode::greedy";

// The largest value that is not NaN (minus infinity when there is none). A
// step's scores can run to tens of thousands and a CTC pass reads millions, so
// this runs on AVX2 lanes where the processor has them. max(x, acc) yields acc
// whenever x is NaN, as the scalar rule does.
float max_scalar(const float* p, std::size_t n, float best) {
  for (std::size_t i = 0; i < n; ++i) best = p[i] > best ? p[i] : best;
  return best;
}

#ifdef MURMEX_ARGMAX_AVX2
__attribute__((target("avx2"))) float max_avx2(const float* p, std::size_t n) {
  __m256 acc0 = _mm256_set1_ps(-std::numeric_limits<float>::infinity()), acc1 = acc0, acc2 = acc0, acc3 = acc0;
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    acc0 = _mm256_max_ps(_mm256_loadu_ps(p + i), acc0);
    acc1 = _mm256_max_ps(_mm256_loadu_ps(p + i + 8), acc1);
    acc2 = _mm256_max_ps(_mm256_loadu_ps(p + i + 16), acc2);
    acc3 = _mm256_max_ps(_mm256_loadu_ps(p + i + 24), acc3);
  }
  alignas(32) float lanes[8];
  _mm256_store_ps(lanes, _mm256_max_ps(_mm256_max_ps(acc0, acc1), _mm256_max_ps(acc2, acc3)));
  return max_scalar(p + i, n - i, max_scalar(lanes, 8, -std::numeric_limits<float>::infinity()));
}

// Static initialisation may run before the compiler runtime has looked at the processor.
const bool g_has_avx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
#endif

float max_ignoring_nan(const float* p, std::size_t n) {
#ifdef MURMEX_ARGMAX_AVX2
  if (g_has_avx2) return max_avx2(p, n);
#endif
  return max_scalar(p, n, -std::numeric_limits<float>::infinity());
}

}  // namespace

std::size_t argmax_first(std::span<const float> row) {
  const float* p = row.data();
  const std::size_t n = row.size();
  const float best = max_ignoring_nan(p, n);
  if (!(best > -std::numeric_limits<float>::infinity())) return 0;
  std::size_t i = 0;
#ifdef MURMEX_ARGMAX_SSE2
  const __m128 wanted = _mm_set1_ps(best);
  for (; i + 16 <= n; i += 16) {
    const __m128 hits = _mm_or_ps(_mm_or_ps(_mm_cmpeq_ps(_mm_loadu_ps(p + i), wanted),
                                            _mm_cmpeq_ps(_mm_loadu_ps(p + i + 4), wanted)),
                                  _mm_or_ps(_mm_cmpeq_ps(_mm_loadu_ps(p + i + 8), wanted),
                                            _mm_cmpeq_ps(_mm_loadu_ps(p + i + 12), wanted)));
    if (_mm_movemask_ps(hits) != 0) break;
  }
#endif
  for (; i < n; ++i)
    if (p[i] == best) return i;
  return 0;  // not reached: the maximum is one of the values
}

std::size_t argmax_last(std::span<const float> row) {
  const float* p = row.data();
  const std::size_t n = row.size();
  if (n == 0 || std::isnan(p[0])) return 0;
  const float best = max_ignoring_nan(p, n);
  std::size_t i = n;
#ifdef MURMEX_ARGMAX_SSE2
  const __m128 wanted = _mm_set1_ps(best);
  while (i >= 4 && _mm_movemask_ps(_mm_cmpeq_ps(_mm_loadu_ps(p + i - 4), wanted)) == 0) i -= 4;
#endif
  while (i > 0) {
    --i;
    if (p[i] == best) return i;
  }
  return 0;
}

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
      LOG_WARN(kGreedyLogTarget, "Greedy decode: token {} repeated {} consecutive times, stopping",
               log::user_text(std::to_string(token), log_content_), run_);
      return false;
    }
  } else {
    run_ = 1;
  }
  last_ = token;
  return true;
}

std::optional<std::int64_t> next_greedy_token(std::span<const float> scores, std::int64_t end_token,
                                              RepeatGuard& guard) {
  const auto next = static_cast<std::int64_t>(argmax_first(scores));
  if (next == end_token || !guard.accept(next)) return std::nullopt;
  return next;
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
