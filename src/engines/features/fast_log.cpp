#include "engines/features/fast_log.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define MURMEX_LOG_SSE2 1
#endif

namespace murmex::engines {
namespace {

// ln x = ln m + e ln 2 with m in [sqrt(1/2), sqrt(2)); ln m = ln(1 + f) from a
// degree-9 minimax polynomial in f, and ln 2 split into a part exact in float
// (0.693359375) and a small correction, so e ln 2 adds no rounding error.
constexpr float kSqrtHalf = 0.707106781186547524f;
constexpr float kLn2High = 0.693359375f;
constexpr float kLn2Low = -2.12194440e-4f;
constexpr float kP[9] = {7.0376836292e-2f,  -1.1514610310e-1f, 1.1676998740e-1f,
                         -1.2420140846e-1f, 1.4249322787e-1f,  -1.6668057665e-1f,
                         2.0000714765e-1f,  -2.4999993993e-1f, 3.3333331174e-1f};

bool is_plain(float x) { return x >= std::numeric_limits<float>::min() && x <= std::numeric_limits<float>::max(); }

float log_one(float value) {
  if (!is_plain(value)) return std::log(value);
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  float e = static_cast<float>(static_cast<int>(bits >> 23) - 126);
  bits = (bits & 0x807FFFFFu) | 0x3F000000u;  // the mantissa as a value in [0.5, 1)
  float m;
  std::memcpy(&m, &bits, sizeof m);
  float f;
  if (m < kSqrtHalf) {
    e -= 1.0f;
    f = (m - 1.0f) + m;
  } else {
    f = m - 1.0f;
  }
  const float z = f * f;
  float p = kP[0];
  for (int i = 1; i < 9; ++i) p = p * f + kP[i];
  float y = p * f * z;
  y += kLn2Low * e;
  y += -0.5f * z;
  return f + y + kLn2High * e;
}

}  // namespace

void log_in_place(std::span<float> values) {
  std::size_t i = 0;
#ifdef MURMEX_LOG_SSE2
  const __m128 min_normal = _mm_set1_ps(std::numeric_limits<float>::min());
  const __m128 max_finite = _mm_set1_ps(std::numeric_limits<float>::max());
  for (; i + 4 <= values.size(); i += 4) {
    const __m128 x = _mm_loadu_ps(values.data() + i);
    // Anything but positive normal finite values: leave the group to log_one.
    const __m128 plain = _mm_and_ps(_mm_cmpge_ps(x, min_normal), _mm_cmple_ps(x, max_finite));
    if (_mm_movemask_ps(plain) != 0xF) {
      for (std::size_t j = i; j < i + 4; ++j) values[j] = log_one(values[j]);
      continue;
    }
    const __m128i bits = _mm_castps_si128(x);
    __m128 e = _mm_cvtepi32_ps(_mm_sub_epi32(_mm_srli_epi32(bits, 23), _mm_set1_epi32(126)));
    const __m128 m = _mm_castsi128_ps(
        _mm_or_si128(_mm_and_si128(bits, _mm_set1_epi32(static_cast<int>(0x807FFFFFu))), _mm_set1_epi32(0x3F000000)));
    const __m128 low = _mm_cmplt_ps(m, _mm_set1_ps(kSqrtHalf));
    const __m128 one = _mm_set1_ps(1.0f);
    e = _mm_sub_ps(e, _mm_and_ps(low, one));
    const __m128 f = _mm_add_ps(_mm_sub_ps(m, one), _mm_and_ps(low, m));
    const __m128 z = _mm_mul_ps(f, f);
    __m128 p = _mm_set1_ps(kP[0]);
    for (int k = 1; k < 9; ++k) p = _mm_add_ps(_mm_mul_ps(p, f), _mm_set1_ps(kP[k]));
    __m128 y = _mm_mul_ps(_mm_mul_ps(p, f), z);
    y = _mm_add_ps(y, _mm_mul_ps(_mm_set1_ps(kLn2Low), e));
    y = _mm_add_ps(y, _mm_mul_ps(_mm_set1_ps(-0.5f), z));
    _mm_storeu_ps(values.data() + i, _mm_add_ps(_mm_add_ps(f, y), _mm_mul_ps(_mm_set1_ps(kLn2High), e)));
  }
#endif
  for (; i < values.size(); ++i) values[i] = log_one(values[i]);
}

}  // namespace murmex::engines
