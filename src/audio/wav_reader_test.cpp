#include "audio/wav_reader.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "audio/wav_format.h"
#include "audio/wav_writer.h"
#include "common/testing/test_files.h"
#include "platform/testing/system_texts.h"

namespace murmex::audio {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A WAV file put together piece by piece, so each case breaks one thing.
struct WavBuilder {
  std::uint16_t tag = wav::kFormatPcm;
  std::uint16_t channels = 1;
  std::uint32_t rate = 16000;
  std::uint16_t bits = 16;
  std::int32_t block_align = -1;  // -1: channels * bits / 8
  Bytes fmt_extra;                // after the 16 base bytes
  Bytes before_fmt;               // whole chunks between "WAVE" and "fmt "
  bool with_fmt = true;
  bool with_data = true;
  std::int64_t data_size = -1;    // -1: the size of `data`
  Bytes data;

  Bytes build() const {
    Bytes out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    out.insert(out.end(), before_fmt.begin(), before_fmt.end());
    auto u16 = [&](std::uint16_t v) { out.push_back(v & 0xFF); out.push_back(v >> 8); };
    auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back((v >> (8 * i)) & 0xFF); };
    if (with_fmt) {
      out.insert(out.end(), {'f', 'm', 't', ' '});
      u32(static_cast<std::uint32_t>(16 + fmt_extra.size()));
      u16(tag);
      u16(channels);
      u32(rate);
      const auto align = block_align >= 0 ? static_cast<std::uint16_t>(block_align) : channels * bits / 8;
      u32(rate * align);
      u16(static_cast<std::uint16_t>(align));
      u16(bits);
      out.insert(out.end(), fmt_extra.begin(), fmt_extra.end());
    }
    if (with_data) {
      out.insert(out.end(), {'d', 'a', 't', 'a'});
      u32(data_size >= 0 ? static_cast<std::uint32_t>(data_size) : static_cast<std::uint32_t>(data.size()));
      out.insert(out.end(), data.begin(), data.end());
    }
    wav::put_u32(out.data() + 4, static_cast<std::uint32_t>(out.size() - 8));
    return out;
  }
};

// The 24 bytes a WAVEFORMATEXTENSIBLE chunk adds: extra size, valid bits, channel mask, sub-format GUID.
Bytes extensible(std::uint16_t valid_bits, std::uint16_t sub_tag, std::uint16_t extra_size = 22) {
  Bytes out = {static_cast<std::uint8_t>(extra_size), static_cast<std::uint8_t>(extra_size >> 8),
               static_cast<std::uint8_t>(valid_bits), static_cast<std::uint8_t>(valid_bits >> 8), 4, 0, 0, 0,
               static_cast<std::uint8_t>(sub_tag), static_cast<std::uint8_t>(sub_tag >> 8)};
  const Bytes tail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

Bytes pcm16(std::initializer_list<std::int16_t> values) {
  Bytes out;
  for (std::int16_t v : values) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8));
  }
  return out;
}

Result<std::vector<float>> read_bytes(const Bytes& bytes) {
  auto reader = open_wav_reader(wav_bytes_source(bytes));
  if (!reader) return std::move(reader).take_error();
  return reader->read_samples();
}

TEST(WavReader, SixteenBitValuesScaleBy32767) {
  WavBuilder b;
  b.data = pcm16({32767, 0, -32768, 1});
  const Bytes bytes = b.build();
  auto reader = open_wav_reader(wav_bytes_source(bytes));
  ASSERT_TRUE(reader.ok()) << reader.error();
  const WavSpec spec = reader->spec();
  EXPECT_EQ(spec.channels, 1);
  EXPECT_EQ(spec.sample_rate, 16000u);
  EXPECT_EQ(spec.bits_per_sample, 16);
  EXPECT_EQ(spec.sample_format, WavSampleFormat::Int);
  EXPECT_EQ(spec.sample_count, 4u);
  auto samples = reader->read_samples();
  ASSERT_TRUE(samples.ok()) << samples.error();
  EXPECT_THAT(*samples, ::testing::ElementsAre(1.0f, 0.0f, -32768.0f / 32767.0f, 1.0f / 32767.0f));
  EXPECT_LT((*samples)[2], -1.0f);
}

TEST(WavReader, ReadsOtherLayoutsItAccepts) {
  struct Case {
    const char* name;
    WavBuilder wav;
    std::vector<float> expected;
  };
  WavBuilder eight_bit;
  eight_bit.bits = 8;
  eight_bit.data = {0, 128, 255};
  WavBuilder stereo;
  stereo.channels = 2;
  stereo.data = pcm16({100, -100, 200, -200});
  WavBuilder ex;  // WAVEFORMATEX with no extra bytes, odd-sized chunk before it
  ex.fmt_extra = {0, 0};
  ex.before_fmt = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
  ex.data = pcm16({-1});
  WavBuilder ext;
  ext.tag = wav::kFormatExtensible;
  ext.fmt_extra = extensible(16, wav::kFormatPcm);
  ext.data = pcm16({2});
  WavBuilder empty;  // an empty data chunk is an empty list, also where samples could not be read
  empty.bits = 24;
  const Case cases[] = {
      {"8-bit is the byte minus 128, unscaled", eight_bit, {-128 / 32767.0f, 0.0f, 127 / 32767.0f}},
      {"stereo stays interleaved", stereo, {100 / 32767.0f, -100 / 32767.0f, 200 / 32767.0f, -200 / 32767.0f}},
      {"WAVEFORMATEX after a padded chunk", ex, {-1 / 32767.0f}},
      {"extensible PCM", ext, {2 / 32767.0f}},
      {"empty data chunk", empty, {}},
  };
  for (const auto& c : cases) {
    auto samples = read_bytes(c.wav.build());
    ASSERT_TRUE(samples.ok()) << c.name << ": " << samples.error();
    EXPECT_EQ(*samples, c.expected) << c.name;
  }
}

// Each stored sample decoded on its own: what reading in blocks must equal.
std::vector<float> decode_one_by_one(const Bytes& data, std::uint16_t bits) {
  std::vector<float> out;
  for (std::size_t i = 0; i + bits / 8 <= data.size(); i += bits / 8) {
    const int value = bits == 16 ? static_cast<std::int16_t>(data[i] | (data[i + 1] << 8)) : data[i] - 128;
    out.push_back(static_cast<float>(value) / 32767.0f);
  }
  return out;
}

TEST(WavReader, BlockReadsMatchSampleBySampleDecoding) {
  struct Case {
    std::uint16_t bits;
    std::size_t samples;
  };
  const std::size_t per_block16 = kWavReadBlock / 2;
  const Case cases[] = {
      {16, 1},
      {16, 7},
      {16, per_block16 - 1},
      {16, per_block16},
      {16, per_block16 + 1},
      {16, 3 * per_block16 + 5},
      {8, 3},
      {8, kWavReadBlock},
      {8, kWavReadBlock + 1},
  };
  murmex::test_support::ScratchDir dir;
  std::uint32_t seed = 12345;
  for (const Case& c : cases) {
    WavBuilder b;
    b.bits = c.bits;
    b.data.resize(c.samples * c.bits / 8);
    for (auto& byte : b.data) byte = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    if (c.bits == 16) b.data.insert(b.data.end(), {0xFF, 0x7F, 0x00, 0x80});  // the extremes, 32767 and -32768
    const Bytes bytes = b.build();
    const std::vector<float> expected = decode_one_by_one(b.data, c.bits);
    const std::string label = std::to_string(c.bits) + "-bit, " + std::to_string(c.samples) + " samples";

    auto from_memory = read_bytes(bytes);
    ASSERT_TRUE(from_memory.ok()) << label << ": " << from_memory.error();
    EXPECT_EQ(*from_memory, expected) << label;

    const auto path = dir / "block.wav";
    murmex::test_support::write_file(path, std::string(bytes.begin(), bytes.end()));
    auto from_file = read_wav_samples(path);
    ASSERT_TRUE(from_file.ok()) << label << ": " << from_file.error();
    EXPECT_EQ(*from_file, expected) << label;
    EXPECT_EQ(from_file->capacity(), expected.size()) << label << ": sized once";

    // Cut one byte short, in the last block: no partial list comes back.
    const Bytes cut(bytes.begin(), bytes.end() - 1);
    auto short_read = read_bytes(cut);
    ASSERT_FALSE(short_read.ok()) << label;
    EXPECT_EQ(short_read.error(), "Failed to read enough bytes.") << label;
  }
}

TEST(WavReader, BadInputsGiveTheirTexts) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::string error;
  };
  std::vector<Case> cases;
  auto add = [&](const char* name, WavBuilder b, std::string error) { cases.push_back({name, b.build(), error}); };
  auto with = [](auto change) {
    WavBuilder b;
    b.data = pcm16({1, 2});
    change(b);
    return b;
  };

  Bytes not_riff = with([](WavBuilder&) {}).build();
  not_riff[0] = 'X';
  cases.push_back({"no RIFF", not_riff, "Ill-formed WAVE file: no RIFF tag found"});
  Bytes not_wave = with([](WavBuilder&) {}).build();
  not_wave[8] = 'X';
  cases.push_back({"no WAVE", not_wave, "Ill-formed WAVE file: no WAVE tag found"});
  cases.push_back({"empty file", {}, "Failed to read enough bytes."});
  const Bytes whole = with([](WavBuilder&) {}).build();
  cases.push_back({"cut inside the format chunk", Bytes(whole.begin(), whole.begin() + 30), "Failed to read enough bytes."});
  cases.push_back({"cut inside a chunk header", Bytes(whole.begin(), whole.begin() + 40), "Failed to read enough bytes."});
  cases.push_back({"cut inside the data", Bytes(whole.begin(), whole.end() - 1), "Failed to read enough bytes."});
  add("data announced longer than the file", with([](WavBuilder& b) { b.data_size = 8; }), "Failed to read enough bytes.");
  add("no chunks at all", with([](WavBuilder& b) { b.with_fmt = false; b.with_data = false; }),
      "Ill-formed WAVE file: missing fmt chunk");
  add("data before fmt", with([](WavBuilder& b) { b.with_fmt = false; }), "Ill-formed WAVE file: missing fmt chunk");
  add("format chunk but no data chunk", with([](WavBuilder& b) { b.with_data = false; }), "Failed to read enough bytes.");
  Bytes short_fmt = with([](WavBuilder&) {}).build();
  wav::put_u32(short_fmt.data() + 16, 14);
  cases.push_back({"fmt chunk of 14 bytes", short_fmt, "Ill-formed WAVE file: invalid fmt chunk size"});
  add("PCM fmt chunk of 20 bytes", with([](WavBuilder& b) { b.fmt_extra = {2, 0, 0, 0}; }),
      "Ill-formed WAVE file: unexpected fmt chunk size");
  add("WAVEFORMATEX with extra bytes announced", with([](WavBuilder& b) { b.fmt_extra = {2, 0}; }),
      "Ill-formed WAVE file: unexpected WAVEFORMATEX size");
  add("extensible of the wrong size", with([](WavBuilder& b) { b.tag = wav::kFormatExtensible; b.fmt_extra = {0, 0}; }),
      "Ill-formed WAVE file: unexpected fmt chunk size");
  add("extensible with a wrong extra size",
      with([](WavBuilder& b) { b.tag = wav::kFormatExtensible; b.fmt_extra = extensible(16, 1, 20); }),
      "Ill-formed WAVE file: unexpected WAVEFORMATEXTENSIBLE size");
  add("extensible valid bits above the container",
      with([](WavBuilder& b) { b.tag = wav::kFormatExtensible; b.fmt_extra = extensible(20, 1); }),
      "Ill-formed WAVE file: sample bits exceeds size of sample");
  add("extensible of another sub-format",
      with([](WavBuilder& b) { b.tag = wav::kFormatExtensible; b.fmt_extra = extensible(16, 2); }),
      "The wave format of the file is not supported.");
  add("zero channels", with([](WavBuilder& b) { b.channels = 0; }), "Ill-formed WAVE file: file contains zero channels");
  add("zero bits", with([](WavBuilder& b) { b.bits = 0; b.block_align = 2; }), "Ill-formed WAVE file: bits per sample is 0");
  add("12 bits", with([](WavBuilder& b) { b.bits = 12; b.block_align = 2; }),
      "Ill-formed WAVE file: bits per sample is not a multiple of 8");
  add("64-bit float", with([](WavBuilder& b) { b.tag = wav::kFormatFloat; b.bits = 64; }),
      "Ill-formed WAVE file: bits per sample is not 32");
  add("block align that does not fit", with([](WavBuilder& b) { b.block_align = 4; }),
      "Ill-formed WAVE file: inconsistent fmt chunk");
  add("data of half a frame", with([](WavBuilder& b) { b.channels = 2; b.data = pcm16({1, 2, 3}); }),
      "Ill-formed WAVE file: data chunk length is not a multiple of sample size");
  add("A-law", with([](WavBuilder& b) { b.tag = 6; b.bits = 8; }), "The wave format of the file is not supported.");
  add("32-bit float samples", with([](WavBuilder& b) { b.tag = wav::kFormatFloat; b.bits = 32; }),
      "The sample format differs from the destination format.");
  add("24-bit samples", with([](WavBuilder& b) { b.bits = 24; b.data = {1, 2, 3, 4, 5, 6}; }),
      "The sample has more bits than the destination type.");
  add("12 valid bits in 16", with([](WavBuilder& b) { b.tag = wav::kFormatExtensible; b.fmt_extra = extensible(12, 1); }),
      "The wave format of the file is not supported.");

  for (const auto& c : cases) {
    auto samples = read_bytes(c.bytes);
    ASSERT_FALSE(samples.ok()) << c.name;
    EXPECT_EQ(samples.error(), c.error) << c.name;
  }
}

TEST(WavReader, ReadsARecordingFromDisk) {
  murmex::test_support::ScratchDir dir;
  const std::vector<float> written = {0.5f, -0.25f, 0.0f};
  ASSERT_TRUE(save_wav_file(dir / "r.wav", written).ok());
  auto samples = read_wav_samples(dir / "r.wav");
  ASSERT_TRUE(samples.ok()) << samples.error();
  ASSERT_EQ(samples->size(), written.size());
  for (std::size_t i = 0; i < written.size(); ++i) EXPECT_NEAR((*samples)[i], written[i], 1.0 / 32767);
}

TEST(WavReader, FileProblemsGiveTheSystemText) {
  murmex::test_support::ScratchDir dir;
  auto missing = read_wav_samples(dir / "missing.wav");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), murmex::test_support::missing_file_text());
  auto folder = read_wav_samples(dir.path());
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), "Is a directory");
  // A pipe is refused at once instead of waited on.
  if (murmex::test_support::make_fifo(dir / "pipe.wav")) {
    auto pipe = read_wav_samples(dir / "pipe.wav");
    ASSERT_FALSE(pipe.ok());
    EXPECT_EQ(pipe.error(), "not a regular file");
  }
}

TEST(WavReader, ReadsAFileAnotherHandleIsWriting) {
  murmex::test_support::ScratchDir dir;
  const auto path = dir / "open.wav";
  WavBuilder b;
  b.data = pcm16({7});
  const Bytes bytes = b.build();
  std::ofstream writer(path, std::ios::binary);
  writer.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  writer.flush();
  auto samples = read_wav_samples(path);
  ASSERT_TRUE(samples.ok()) << samples.error();
  EXPECT_EQ(*samples, std::vector<float>{7 / 32767.0f});
}

}  // namespace
}  // namespace murmex::audio
