#include "platform/audio.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>

namespace murmex::platform {

std::string_view sample_format_name(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8: return "i8";
    case SampleFormat::I16: return "i16";
    case SampleFormat::I24: return "i24";
    case SampleFormat::I32: return "i32";
    case SampleFormat::I64: return "i64";
    case SampleFormat::U8: return "u8";
    case SampleFormat::U16: return "u16";
    case SampleFormat::U32: return "u32";
    case SampleFormat::U64: return "u64";
    case SampleFormat::F32: return "f32";
    case SampleFormat::F64: return "f64";
  }
  return "unknown";
}

std::size_t sample_size(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8:
    case SampleFormat::U8: return 1;
    case SampleFormat::I16:
    case SampleFormat::U16: return 2;
    case SampleFormat::I24:
    case SampleFormat::I32:
    case SampleFormat::U32:
    case SampleFormat::F32: return 4;
    case SampleFormat::I64:
    case SampleFormat::U64:
    case SampleFormat::F64: return 8;
  }
  return 1;
}

namespace {

// Buffers come from the audio system without any alignment promise, so every
// sample is copied out and in.
template <typename T>
T load(const std::byte* p) {
  T value;
  std::memcpy(&value, p, sizeof(T));
  return value;
}
template <typename T>
void store(std::byte* p, T value) {
  std::memcpy(p, &value, sizeof(T));
}

// Full scale of a signed integer format of `bits` bits, as a double.
constexpr double full_scale(int bits) { return static_cast<double>(std::uint64_t{1} << (bits - 1)); }

double decode_one(SampleFormat format, const std::byte* p) {
  switch (format) {
    case SampleFormat::I8: return load<std::int8_t>(p) / full_scale(8);
    case SampleFormat::I16: return load<std::int16_t>(p) / full_scale(16);
    case SampleFormat::I24: {
      // Sign-extend the low 24 bits of the container.
      auto raw = static_cast<std::uint32_t>(load<std::int32_t>(p)) & 0xFFFFFFu;
      std::int32_t value = (raw & 0x800000u) ? static_cast<std::int32_t>(raw) - 0x1000000 : static_cast<std::int32_t>(raw);
      return value / full_scale(24);
    }
    case SampleFormat::I32: return load<std::int32_t>(p) / full_scale(32);
    case SampleFormat::I64: return static_cast<double>(load<std::int64_t>(p)) / full_scale(64);
    case SampleFormat::U8: return (static_cast<double>(load<std::uint8_t>(p)) - full_scale(8)) / full_scale(8);
    case SampleFormat::U16: return (static_cast<double>(load<std::uint16_t>(p)) - full_scale(16)) / full_scale(16);
    case SampleFormat::U32: return (static_cast<double>(load<std::uint32_t>(p)) - full_scale(32)) / full_scale(32);
    case SampleFormat::U64: return (static_cast<double>(load<std::uint64_t>(p)) - full_scale(64)) / full_scale(64);
    case SampleFormat::F32: return load<float>(p);
    case SampleFormat::F64: return load<double>(p);
  }
  return 0.0;
}

// Scales x in -1..1 to a signed integer of `bits` bits, clamped to its range.
template <typename T>
T to_signed(double x, int bits) {
  double scaled = std::round(x * full_scale(bits));
  double lo = -full_scale(bits);
  double hi = full_scale(bits) - 1.0;
  // Near 2^63 a double cannot hold hi exactly; the comparison keeps the cast in range.
  if (scaled >= hi) return bits == 64 ? std::numeric_limits<T>::max() : static_cast<T>(hi);
  if (scaled <= lo) return static_cast<T>(lo);
  return static_cast<T>(scaled);
}

void encode_one(SampleFormat format, float sample, std::byte* p) {
  double x = std::isnan(sample) ? 0.0 : std::clamp(static_cast<double>(sample), -1.0, 1.0);
  switch (format) {
    case SampleFormat::I8: store(p, to_signed<std::int8_t>(x, 8)); return;
    case SampleFormat::I16: store(p, to_signed<std::int16_t>(x, 16)); return;
    case SampleFormat::I24: store(p, to_signed<std::int32_t>(x, 24)); return;
    case SampleFormat::I32: store(p, to_signed<std::int32_t>(x, 32)); return;
    case SampleFormat::I64: store(p, to_signed<std::int64_t>(x, 64)); return;
    case SampleFormat::U8:
      store(p, static_cast<std::uint8_t>(static_cast<std::int32_t>(to_signed<std::int8_t>(x, 8)) + 0x80));
      return;
    case SampleFormat::U16:
      store(p, static_cast<std::uint16_t>(static_cast<std::int32_t>(to_signed<std::int16_t>(x, 16)) + 0x8000));
      return;
    case SampleFormat::U32:
      store(p, static_cast<std::uint32_t>(static_cast<std::int64_t>(to_signed<std::int32_t>(x, 32)) + 0x80000000LL));
      return;
    case SampleFormat::U64:
      store(p, static_cast<std::uint64_t>(to_signed<std::int64_t>(x, 64)) ^ (std::uint64_t{1} << 63));
      return;
    case SampleFormat::F32: store(p, static_cast<float>(x)); return;
    case SampleFormat::F64: store(p, x); return;
  }
}

}  // namespace

void decode_samples(SampleFormat format, std::span<const std::byte> bytes, std::span<float> out) {
  const std::size_t size = sample_size(format);
  const std::size_t count = std::min(bytes.size() / size, out.size());
  for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<float>(decode_one(format, bytes.data() + i * size));
}

void encode_samples(SampleFormat format, std::span<const float> samples, std::span<std::byte> out) {
  const std::size_t size = sample_size(format);
  const std::size_t count = std::min(samples.size(), out.size() / size);
  for (std::size_t i = 0; i < count; ++i) encode_one(format, samples[i], out.data() + i * size);
}

std::vector<StreamFormatRange> converted_format_ranges(const StreamFormat& own, std::uint32_t min_rate,
                                                       std::uint32_t max_rate) {
  std::vector<StreamFormatRange> ranges;
  for (SampleFormat format :
       {own.sample_format, SampleFormat::F32, SampleFormat::I16, SampleFormat::I32, SampleFormat::U8}) {
    const bool listed = std::any_of(ranges.begin(), ranges.end(),
                                    [&](const StreamFormatRange& range) { return range.sample_format == format; });
    if (!listed) ranges.push_back({own.channels, min_rate, max_rate, std::nullopt, format});
  }
  return ranges;
}

}  // namespace murmex::platform
