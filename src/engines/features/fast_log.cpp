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

using fast_log::kLn2High;
using fast_log::kLn2Low;
using fast_log::kP;
using fast_log::kSqrtHalf;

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
