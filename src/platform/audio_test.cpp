// The sample codec shared by playback and the simulated endpoints: each
// format's scale, offset, clamping and byte layout.
#include "platform/audio.h"
#include "platform/resources.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace murmex::platform {
namespace {

struct CodecCase {
  SampleFormat format;
  std::vector<float> in;     // encoded ...
  std::vector<double> back;  // ... and decoded again
};

std::vector<float> round_trip(SampleFormat format, const std::vector<float>& in) {
  std::vector<std::byte> bytes(in.size() * sample_size(format));
  encode_samples(format, in, bytes);
  std::vector<float> out(in.size());
  decode_samples(format, bytes, out);
  return out;
}

TEST(SampleCodec, EveryFormatScalesClampsAndRoundTrips) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const CodecCase cases[] = {
      {SampleFormat::I8, {-1.0f, 0.5f, 1.0f, 2.0f, nan}, {-1.0, 0.5, 127.0 / 128, 127.0 / 128, 0.0}},
      {SampleFormat::U8, {-1.0f, 0.0f, 0.25f, 1.0f}, {-1.0, 0.0, 0.25, 127.0 / 128}},
      {SampleFormat::I16, {-1.0f, -0.5f, 0.0f, 1.0f}, {-1.0, -0.5, 0.0, 32767.0 / 32768}},
      {SampleFormat::U16, {-1.0f, 0.0f, 1.0f}, {-1.0, 0.0, 32767.0 / 32768}},
      {SampleFormat::I24, {-1.0f, 0.5f, 1.0f}, {-1.0, 0.5, 8388607.0 / 8388608}},
      {SampleFormat::I32, {-1.0f, 0.25f, 1.0f}, {-1.0, 0.25, 1.0}},
      {SampleFormat::U32, {-1.0f, 0.0f, 0.75f}, {-1.0, 0.0, 0.75}},
      {SampleFormat::I64, {-1.0f, 0.5f, 1.0f}, {-1.0, 0.5, 1.0}},
      {SampleFormat::U64, {-1.0f, 0.0f, 0.5f, 1.0f}, {-1.0, 0.0, 0.5, 1.0}},
      {SampleFormat::F32, {-1.0f, 0.3f, 1.5f}, {-1.0, 0.3f, 1.0}},
      {SampleFormat::F64, {-0.125f, 1.0f, -3.0f}, {-0.125, 1.0, -1.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(sample_format_name(c.format));
    auto out = round_trip(c.format, c.in);
    ASSERT_EQ(out.size(), c.back.size());
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], c.back[i], 1e-7) << "sample " << i;
  }
}

TEST(SampleCodec, RawLayoutOfTheIntegerFormats) {
  auto encode_one = [](SampleFormat format, float x) {
    std::vector<std::byte> bytes(sample_size(format));
    encode_samples(format, std::vector<float>{x}, bytes);
    return bytes;
  };
  auto i16 = encode_one(SampleFormat::I16, -1.0f);
  std::int16_t v16;
  std::memcpy(&v16, i16.data(), 2);
  EXPECT_EQ(v16, -32768);
  auto u8 = encode_one(SampleFormat::U8, 0.0f);
  EXPECT_EQ(std::to_integer<int>(u8[0]), 128);
  // A 24-bit sample sits sign-extended in a 4-byte container.
  auto i24 = encode_one(SampleFormat::I24, -1.0f);
  std::int32_t v24;
  std::memcpy(&v24, i24.data(), 4);
  EXPECT_EQ(v24, -8388608);
}

TEST(SampleCodec, NamesAndSizes) {
  EXPECT_EQ(sample_format_name(SampleFormat::F32), "f32");
  EXPECT_EQ(sample_format_name(SampleFormat::I24), "i24");
  EXPECT_EQ(sample_format_name(SampleFormat::U64), "u64");
  EXPECT_EQ(sample_size(SampleFormat::U8), 1u);
  EXPECT_EQ(sample_size(SampleFormat::I24), 4u);
  EXPECT_EQ(sample_size(SampleFormat::F64), 8u);
}

TEST(ResourcePaths, StayInsideTheResourceDirectory) {
  EXPECT_EQ(*join_resource_path("/opt/murmex", "resources/expand.wav"), "/opt/murmex/resources/expand.wav");
  for (const char* bad : {"", "/etc/passwd", "resources/../../secret", ".."}) {
    EXPECT_FALSE(join_resource_path("/opt/murmex", bad).ok()) << bad;
  }
}

}  // namespace
}  // namespace murmex::platform
