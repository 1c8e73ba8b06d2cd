// The body of the wide feature loops, compiled once per instruction set by
// the file that includes it, with MURMEX_MEL_LANES (frames per batch) and
// MURMEX_MEL_ENTRY (the function it defines) set. Everything else is
// file-local, so each copy keeps to its own instructions. Uses the compilers'
// vector types (g++ and clang alike) rather than intrinsics, so one text serves
// every width; only the sample gather uses the instruction set's own.
#include <cstdint>

#include <immintrin.h>

#include "engines/features/fast_log_constants.h"
#include "engines/features/mel_batch.h"

namespace murmex::engines::mel_batch {
namespace {

constexpr int kLanes = MURMEX_MEL_LANES;
typedef float Vec __attribute__((vector_size(kLanes * 4)));
typedef std::int32_t IVec __attribute__((vector_size(kLanes * 4)));
typedef std::uint32_t UVec __attribute__((vector_size(kLanes * 4)));

inline Vec splat(float x) { return Vec{} + x; }
inline Vec load(const float* p) {
  Vec v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}
inline void store(float* p, Vec v) { __builtin_memcpy(p, &v, sizeof v); }
// mask lanes (all bits set) take a, the others b.
inline Vec select(IVec mask, Vec a, Vec b) { return (Vec)(((IVec)a & mask) | ((IVec)b & ~mask)); }

struct Cpx {
  Vec re, im;
};
// Element k of a transform buffer: its real lanes, then its imaginary lanes.
inline Cpx load_cpx(const float* buffer, std::size_t k) {
  return {load(buffer + 2 * k * kLanes), load(buffer + (2 * k + 1) * kLanes)};
}
inline void store_cpx(float* buffer, std::size_t k, Cpx c) {
  store(buffer + 2 * k * kLanes, c.re);
  store(buffer + (2 * k + 1) * kLanes, c.im);
}
inline Cpx add(Cpx a, Cpx b) { return {a.re + b.re, a.im + b.im}; }
inline Cpx sub(Cpx a, Cpx b) { return {a.re - b.re, a.im - b.im}; }
inline Cpx times(Cpx a, const float* w) {
  const Vec wr = splat(w[0]), wi = splat(w[1]);
  return {a.re * wr - a.im * wi, a.re * wi + a.im * wr};
}
inline Cpx times_minus_i(Cpx a) { return {a.im, -a.re}; }

// The r-point transform of a, in place.
template <int R>
inline void dft(Cpx (&a)[R]) {
  if constexpr (R == 2) {
    const Cpx t = a[0];
    a[0] = add(t, a[1]);
    a[1] = sub(t, a[1]);
  } else if constexpr (R == 3) {
    constexpr float kSin = 0.866025403784438647f;  // sin(2 pi / 3)
    const Cpx b = add(a[1], a[2]);
    const Cpx d = sub(a[1], a[2]);
    const Cpx r{a[0].re - 0.5f * b.re, a[0].im - 0.5f * b.im};
    const Cpx i{kSin * d.im, -kSin * d.re};  // -i sin d
    a[0] = add(a[0], b);
    a[1] = add(r, i);
    a[2] = sub(r, i);
  } else if constexpr (R == 4) {
    const Cpx t0 = add(a[0], a[2]), t1 = sub(a[0], a[2]);
    const Cpx t2 = add(a[1], a[3]), t3 = times_minus_i(sub(a[1], a[3]));
    a[0] = add(t0, t2);
    a[1] = add(t1, t3);
    a[2] = sub(t0, t2);
    a[3] = sub(t1, t3);
  } else {
    static_assert(R == 5);
    constexpr float kC1 = 0.309016994374947424f;   // cos(2 pi / 5)
    constexpr float kC2 = -0.809016994374947424f;  // cos(4 pi / 5)
    constexpr float kS1 = 0.951056516295153572f;   // sin(2 pi / 5)
    constexpr float kS2 = 0.587785252292473129f;   // sin(4 pi / 5)
    const Cpx b1 = add(a[1], a[4]), b2 = add(a[2], a[3]);
    const Cpx d1 = sub(a[1], a[4]), d2 = sub(a[2], a[3]);
    const Cpx r1{a[0].re + kC1 * b1.re + kC2 * b2.re, a[0].im + kC1 * b1.im + kC2 * b2.im};
    const Cpx r2{a[0].re + kC2 * b1.re + kC1 * b2.re, a[0].im + kC2 * b1.im + kC1 * b2.im};
    const Cpx i1 = times_minus_i({kS1 * d1.re + kS2 * d2.re, kS1 * d1.im + kS2 * d2.im});
    const Cpx i2 = times_minus_i({kS2 * d1.re - kS1 * d2.re, kS2 * d1.im - kS1 * d2.im});
    a[0] = add(a[0], add(b1, b2));
    a[1] = add(r1, i1);
    a[4] = sub(r1, i1);
    a[2] = add(r2, i2);
    a[3] = sub(r2, i2);
  }
}

// Offset j of every block of one stage: the points j + t * span of each block
// (span = length / R), turned by the twiddles of j (kTurn false for j = 0,
// whose twiddles are 1: the whole of the first stage), then transformed.
template <int R, bool kTurn>
void butterflies_at(float* x, std::size_t points, std::size_t length, std::size_t j, const float* tw) {
  const std::size_t span = length / R;
  for (std::size_t block = 0; block < points; block += length) {
    Cpx a[R];
    for (int t = 0; t < R; ++t) {
      a[t] = load_cpx(x, block + j + static_cast<std::size_t>(t) * span);
      if constexpr (kTurn) {
        if (t > 0) a[t] = times(a[t], tw + (t - 1) * 2);
      }
    }
    dft<R>(a);
    for (int u = 0; u < R; ++u) store_cpx(x, block + j + static_cast<std::size_t>(u) * span, a[u]);
  }
}

template <int R>
void stage_pass(float* x, std::size_t points, const Stage& stage) {
  const std::size_t span = stage.length / R;
  butterflies_at<R, false>(x, points, stage.length, 0, stage.twiddles);
  for (std::size_t j = 1; j < span; ++j) butterflies_at<R, true>(x, points, stage.length, j, stage.twiddles + j * (R - 1) * 2);
}

// The complex transform of `points` points, in place: the input sits in
// digit-reversed order (Job::input_position), the output comes out in order.
void transform(const Job& job, float* x, std::size_t points) {
  for (std::size_t i = 0; i < job.stage_count; ++i) {
    const Stage& stage = job.stages[i];
    switch (stage.radix) {
      case 2: stage_pass<2>(x, points, stage); break;
      case 3: stage_pass<3>(x, points, stage); break;
      case 4: stage_pass<4>(x, points, stage); break;
      default: stage_pass<5>(x, points, stage); break;
    }
  }
}

// Bin k of the real transform from the complex one Z of half the size:
// X[k] = E[k] + e^(-2 pi i k / size) O[k], with E and O the transforms of the
// even and odd samples; p = Z[k mod half], q = Z[(half - k) mod half].
inline Vec power_at(Cpx p, Cpx q, const float* twiddle) {
  const Vec er = 0.5f * (p.re + q.re), ei = 0.5f * (p.im - q.im);
  const Vec orr = 0.5f * (p.im + q.im), oi = -0.5f * (p.re - q.re);
  const float wr = twiddle[0], wi = twiddle[1];
  const Vec xr = er + (wr * orr - wi * oi);
  const Vec xi = ei + (wr * oi + wi * orr);
  return xr * xr + xi * xi;
}

// ln x as fast_log computes it, lane by lane; x is a clamped energy (positive,
// normal), or infinity, which stays infinity.
inline Vec log_of(Vec x) {
  using fast_log::kLn2High;
  using fast_log::kLn2Low;
  using fast_log::kP;
  using fast_log::kSqrtHalf;
  const IVec bits = (IVec)x;
  Vec e = __builtin_convertvector((IVec)((UVec)bits >> 23) - 126, Vec);
  const Vec m = (Vec)((bits & static_cast<std::int32_t>(0x807FFFFFu)) | 0x3F000000);
  const IVec low = m < kSqrtHalf;
  e += __builtin_convertvector(low, Vec);  // -1 where low
  const Vec f = (m - 1.0f) + (Vec)((IVec)m & low);
  const Vec z = f * f;
  Vec p = splat(kP[0]);
  for (int i = 1; i < 9; ++i) p = p * f + kP[i];
  Vec y = p * f * z;
  y += kLn2Low * e;
  y += -0.5f * z;
  const Vec result = f + y + kLn2High * e;
  return select(x <= 3.40282347e+38f, result, x);
}

// The samples at offset j of the batch's frames; lanes past the end get zeros.
struct Gather {
  const float* samples;
  std::size_t count;
  std::size_t first;  // the batch's first sample
  std::size_t hop;
  int live;           // frames in the batch
  bool whole;         // every live frame lies inside the samples
  IVec offsets;       // lane l: l * hop

  Vec at(std::size_t j) const {
    if (whole && live == kLanes) {
#if MURMEX_MEL_LANES == 16 && defined(__AVX512F__)
      // The masked form: g++ 12 warns on the plain one's undefined start value.
      return (Vec)_mm512_mask_i32gather_ps(_mm512_setzero_ps(), 0xFFFF, (__m512i)offsets, samples + first + j, 4);
#elif MURMEX_MEL_LANES == 8 && defined(__AVX2__)
      return (Vec)_mm256_i32gather_ps(samples + first + j, (__m256i)offsets, 4);
#endif
    }
    Vec v{};
    for (int l = 0; l < live; ++l) {
      const std::size_t index = first + static_cast<std::size_t>(l) * hop + j;
      if (index < count) v[l] = samples[index];
    }
    return v;
  }
};

}  // namespace

void MURMEX_MEL_ENTRY(const Job& job) {
  const std::size_t n = job.window_length;
  const std::size_t size = job.fft_size;
  const std::size_t half = size / 2;
  float* x = static_cast<float*>(__builtin_assume_aligned(job.scratch, 64));
  // Sample j of every frame is the real (j even) or imaginary part of complex
  // input point j / 2, which goes to its digit-reversed place.
  const auto place = [&](std::size_t j) { return x + (2 * job.input_position[j / 2] + j % 2) * kLanes; };
  for (std::size_t k0 = 0; k0 < job.frames; k0 += kLanes) {
    const std::size_t remaining = job.frames - k0;
    Gather gather{job.samples, job.sample_count, k0 * job.hop, job.hop,
                  static_cast<int>(remaining < kLanes ? remaining : kLanes), false, IVec{}};
    gather.whole = (k0 + static_cast<std::size_t>(gather.live) - 1) * job.hop + n <= job.sample_count &&
                   job.hop * kLanes + n < 0x7FFFFFFF;
    for (int l = 0; l < kLanes; ++l) gather.offsets[l] = static_cast<std::int32_t>(static_cast<std::size_t>(l) * job.hop);

    if (job.preemphasis_on) {
      const Vec scale = splat(job.scale);
      Vec previous = gather.at(0) * scale;
      store(place(0), previous * (1.0f - job.preemphasis) * job.window[0]);
      for (std::size_t j = 1; j < n; ++j) {
        const Vec current = gather.at(j) * scale;
        store(place(j), (current - job.preemphasis * previous) * job.window[j]);
        previous = current;
      }
    } else {
      for (std::size_t j = 0; j < n; ++j) store(place(j), gather.at(j) * job.window[j]);
    }
    for (std::size_t j = n; j < size; ++j) store(place(j), Vec{});

    transform(job, x, half);
    // The power spectrum replaces the transform: bins k and half - k need
    // points k and half - k only, and go to those points' real parts (bin
    // half, from point 0, to point 0's imaginary part).
    for (std::size_t k = 0; 2 * k <= half; ++k) {
      const std::size_t other = k == 0 ? 0 : half - k;
      const Cpx p = load_cpx(x, k), q = load_cpx(x, other);
      const Vec low = power_at(p, q, job.split_twiddles + 2 * k);
      const Vec high = power_at(q, p, job.split_twiddles + 2 * (half - k));
      store(x + 2 * k * kLanes, low);
      if (k == 0) store(x + kLanes, high);
      else store(x + 2 * other * kLanes, high);
    }
    const auto power = [&](std::size_t bin) { return load(x + (bin == half ? 1 : 2 * bin) * kLanes); };

    for (std::size_t m = 0; m < job.bands; ++m) {
      const float* w = job.band_weights + job.band_offset[m];
      Vec sum{};
      for (std::size_t j = job.band_first[m]; j < job.band_end[m]; ++j) sum += power(j) * *w++;
      sum = select(sum > job.floor, sum, splat(job.floor));
      sum = select(sum < job.ceiling, sum, splat(job.ceiling));
      const Vec logs = log_of(sum);
      for (int l = 0; l < gather.live; ++l) job.out[(k0 + static_cast<std::size_t>(l)) * job.bands + m] = logs[l];
    }
  }
}

}  // namespace murmex::engines::mel_batch
