#include "audio/wav_writer.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/testing/test_files.h"

#include "common/log.h"
#include "common/testing/log_capture.h"
#include "common/utf8_path.h"
#include "platform/testing/system_texts.h"

namespace murmex::audio {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using ::testing::ElementsAreArray;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

Bytes read_all(const fs::path& path) {
  const std::string bytes = murmex::test_support::read_file(path);
  return Bytes(bytes.begin(), bytes.end());
}

void write_all(const fs::path& path, const Bytes& bytes) {
  murmex::test_support::write_file(path, std::string(bytes.begin(), bytes.end()));
}

std::uint32_t u32_at(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::int16_t i16_at(const Bytes& b, std::size_t at) { return static_cast<std::int16_t>(b[at] | (b[at + 1] << 8)); }

void put_u32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put_u16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// The header of a recording of `n` samples, written out by hand.
Bytes expected_header(std::uint32_t n) {
  Bytes h = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
             16, 0, 0, 0,              // format chunk size
             1, 0, 1, 0,               // PCM, mono
             0x80, 0x3E, 0, 0,         // 16000 Hz
             0x00, 0x7D, 0, 0,         // 32000 bytes/s
             2, 0, 16, 0,              // block align, bits
             'd', 'a', 't', 'a', 0, 0, 0, 0};
  put_u32(h, 4, 36 + 2 * n);
  put_u32(h, 40, 2 * n);
  return h;
}

std::vector<float> noise(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-1.2f, 1.2f);
  std::vector<float> v(n);
  for (auto& x : v) x = d(rng);
  return v;
}

class TempDir : public ::testing::Test {
 protected:
  murmex::test_support::ScratchDir scratch_{"murmex_wav"};
  const fs::path& dir_ = scratch_.path();
};

// ---- writing ------------------------------------------------------------------

TEST(WavSample, ConvertsByScalingClampingAndTruncating) {
  const std::vector<std::pair<float, std::int16_t>> cases = {
      {1.0f, 32767},    {-1.0f, -32767}, {2.0f, 32767},      {-2.0f, -32768},  {0.99999f, 32766},
      {kNaN, 0},        {kInf, 32767},   {-kInf, -32768},    {0.0f, 0},        {-0.0f, 0},
      {0.5f, 16383},    {-0.5f, -16383}, {0.9f / 32767, 0}, {-0.9f / 32767, 0},
      {-1.00002f, -32767}, {-1.00004f, -32768},
  };
  for (auto [x, expected] : cases) EXPECT_EQ(wav_sample_from_float(x), expected) << x;
}

using WavWrite = TempDir;

TEST_F(WavWrite, WritesTheExactBytesOfARecording) {
  const fs::path path = dir_ / "murmex-1700000000.wav";
  const std::vector<float> samples = {1.0f, -1.0f, 2.0f, -2.0f, 0.99999f, kNaN, 0.5f};
  ASSERT_TRUE(save_wav_file(path, samples).ok());
  Bytes expected = expected_header(7);
  for (std::int16_t v : {32767, -32767, 32767, -32768, 32766, 0, 16383}) {
    expected.push_back(static_cast<std::uint8_t>(v & 0xFF));
    expected.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
  }
  EXPECT_THAT(read_all(path), ElementsAreArray(expected));
  EXPECT_TRUE(verify_wav_file(path, 7).ok());
}

TEST_F(WavWrite, SizesAndSamplesAcrossBufferBoundaries) {
  // 4074 samples fill the first 8 KiB block exactly together with the header.
  for (std::size_t n : {0u, 1u, 4073u, 4074u, 4075u, 8170u, 8171u, 100000u}) {
    const fs::path path = dir_ / ("n" + std::to_string(n) + ".wav");
    const auto samples = noise(n, static_cast<unsigned>(n));
    ASSERT_TRUE(save_wav_file(path, samples).ok()) << n;
    const Bytes bytes = read_all(path);
    ASSERT_EQ(bytes.size(), 44 + 2 * n);
    EXPECT_THAT(Bytes(bytes.begin(), bytes.begin() + 44), ElementsAreArray(expected_header(static_cast<std::uint32_t>(n))));
    for (std::size_t i = 0; i < n; ++i)
      ASSERT_EQ(i16_at(bytes, 44 + 2 * i), wav_sample_from_float(samples[i])) << n << " at " << i;
    EXPECT_TRUE(verify_wav_file(path, n).ok()) << n;
  }
}

TEST_F(WavWrite, ReplacesAnExistingFileCompletely) {
  const fs::path path = dir_ / "again.wav";
  ASSERT_TRUE(save_wav_file(path, noise(20000, 1)).ok());
  ASSERT_TRUE(save_wav_file(path, std::vector<float>{0.25f}).ok());
  Bytes expected = expected_header(1);
  expected.push_back(0xFF);  // 8191 = 0x1FFF
  expected.push_back(0x1F);
  EXPECT_THAT(read_all(path), ElementsAreArray(expected));
}

TEST_F(WavWrite, MissingFolderFailsWithTheSystemTextAndCreatesNothing) {
  const fs::path path = dir_ / "missing" / "a.wav";
  auto st = save_wav_file(path, std::vector<float>{0.1f});
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), murmex::test_support::missing_folder_text());
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(WavWrite, LogsTheSavedPathQuoted) {
  log::ScopedCapture capture(log::Level::Debug);
#ifdef _WIN32
  // Quotes and tabs cannot be in a Windows file name; the separators are
  // what is escaped there.
  const fs::path path = dir_ / "say hi.wav";
  std::string shown;
  for (char c : utf8_path(path)) shown += c == '\\' ? std::string("\\\\") : std::string(1, c);
  const std::string expected = "Saved WAV file: \"" + shown + "\"";
#else
  const fs::path path = dir_ / "say \"hi\"\t.wav";
  const std::string expected = "Saved WAV file: \"" + dir_.string() + "/say \\\"hi\\\"\\t.wav\"";
#endif
  ASSERT_TRUE(save_wav_file(path, std::vector<float>{0.0f}).ok());
  const auto records = capture->find(expected);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, log::Level::Debug);
  EXPECT_EQ(records[0].target, "murmex_app_lib::audio_toolkit::audio::utils");
}

#if defined(__linux__)
TEST_F(WavWrite, RefusesABufferPastTheFormatLimitBeforeTouchingTheFile) {
  // One sample more than fits; the pages are reserved, never touched.
  const std::size_t n = kMaxWavSamples + 1;
  void* mem = mmap(nullptr, n * sizeof(float), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mem == MAP_FAILED) GTEST_SKIP() << "cannot reserve the address space";
  const fs::path path = dir_ / "long.wav";
  auto st = save_wav_file(path, std::span(static_cast<const float*>(mem), n));
  munmap(mem, n * sizeof(float));
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "Recording too long for a WAV file: 2147483630 samples, at most 2147483629");
  EXPECT_FALSE(fs::exists(path));
}

TEST(WavWriteDevice, FullDiskIsReported) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  // Small: fails when the held block is written at the end; large: fails mid-way.
  for (std::size_t n : {10u, 50000u}) {
    auto st = save_wav_file("/dev/full", noise(n, 3));
    ASSERT_FALSE(st.ok()) << n;
    EXPECT_EQ(st.error(), "No space left on device") << n;
  }
}
#endif

// An output that keeps an image of the file, fails the writes it is told to,
// and, like a full disk, writes nothing past `capacity` bytes.
class ImageOutput : public platform::WritableFile {
 public:
  explicit ImageOutput(std::vector<int> failing_writes, std::size_t capacity = SIZE_MAX)
      : failing_(std::move(failing_writes)), capacity_(capacity) {}
  using WritableFile::write;
  Status write(std::span<const std::uint8_t> bytes, std::size_t& written) override {
    ++writes;
    written = 0;
    if (std::find(failing_.begin(), failing_.end(), writes) != failing_.end()) return make_error("disk went away");
    written = std::min(bytes.size(), capacity_ > pos_ ? capacity_ - pos_ : 0);
    if (image.size() < pos_ + written) image.resize(pos_ + written);
    std::memcpy(image.data() + pos_, bytes.data(), written);
    pos_ += written;
    if (written < bytes.size()) return make_error("No space left on device");
    return {};
  }
  Status seek(std::uint64_t offset) override {
    pos_ = offset;
    return {};
  }
  Status close() override {
    ++closes;
    return {};
  }
  Bytes image;
  int writes = 0;
  int closes = 0;

 private:
  std::vector<int> failing_;
  std::size_t capacity_;
  std::size_t pos_ = 0;
};

// A write that fails part-way leaves a file whose header tells exactly the
// whole samples in it, so what was recorded can still be read back.
TEST(WavWriteFailure, PartialFileStaysReadableWithTrueSizes) {
  struct Case {
    std::string name;
    std::size_t samples;
    std::vector<int> failing;  // 1-based write calls that fail outright
    std::size_t capacity;      // bytes the "disk" takes
    std::size_t file_bytes;    // size of the file left behind
    std::uint32_t data_size;   // the header's data size (the RIFF size is 36 more)
  };
  // Write calls: one per full 8 KiB block (the first holds the header and 4074
  // samples, later ones 4096), then the last block, then the two size fields.
  const std::vector<Case> cases = {
      // The second block fails; the retry on the way out saves it.
      {"block_fails_retry_saves", 10000, {2}, SIZE_MAX, 44 + 2 * 8170, 2 * 8170},
      // The retry fails too: the header names the first block's samples.
      {"block_and_retry_fail", 10000, {2, 3}, SIZE_MAX, 44 + 2 * 4074, 2 * 4074},
      // The only block fails, and its retry saves it.
      {"final_block_fails", 100, {1}, SIZE_MAX, 244, 200},
      // The data size cannot be patched; the one more try on the way out can.
      {"data_size_fails", 100, {3}, SIZE_MAX, 244, 200},
      // The disk fills up in the middle of a sample: the half sample is left out.
      {"disk_full_in_first_block", 10000, {}, 5001, 5001, 4956},
      {"disk_full_in_third_block", 10000, {}, 20000, 20000, 19956},
      // Not even the header fits: there is nothing to describe.
      {"disk_full_in_header", 100, {}, 30, 30, 0},
      {"all_fine", 10000, {}, SIZE_MAX, 20044, 20000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto samples = noise(c.samples, 9);
    ImageOutput out(c.failing, c.capacity);
    Status st = write_wav(out, samples);
    const bool fails = !c.failing.empty() || c.capacity != SIZE_MAX;
    EXPECT_EQ(st.ok(), !fails);
    if (!st.ok()) {
      EXPECT_EQ(st.error(), c.failing.empty() ? "No space left on device" : "disk went away");
    }
    EXPECT_EQ(out.closes, 1);
    ASSERT_EQ(out.image.size(), c.file_bytes);
    if (c.file_bytes < 44) continue;
    EXPECT_EQ(u32_at(out.image, 4), 36 + c.data_size);
    EXPECT_EQ(u32_at(out.image, 40), c.data_size);
    auto info = parse_wav(out.image);
    ASSERT_TRUE(info.ok()) << info.error();
    ASSERT_EQ(info->sample_count(), c.data_size / 2);
    for (std::size_t i = 0; i < c.data_size / 2; ++i)
      ASSERT_EQ(i16_at(out.image, 44 + 2 * i), wav_sample_from_float(samples[i])) << "at " << i;
  }
}

// ---- reading back -------------------------------------------------------------

// A valid recording of `n` samples, in memory.
Bytes recording(std::uint32_t n) {
  Bytes b = expected_header(n);
  b.resize(44 + 2 * n, 0x11);
  return b;
}

Bytes with_chunk_before_data(Bytes b, const char* id, Bytes body) {
  Bytes chunk(id, id + 4);
  chunk.resize(8);
  put_u32(chunk, 4, static_cast<std::uint32_t>(body.size()));
  chunk.insert(chunk.end(), body.begin(), body.end());
  if (body.size() % 2) chunk.push_back(0);
  b.insert(b.begin() + 36, chunk.begin(), chunk.end());
  put_u32(b, 4, static_cast<std::uint32_t>(b.size() - 8));
  return b;
}

TEST(WavRead, AcceptsRecordingsAndOtherPlainWavFiles) {
  auto info = parse_wav(recording(16000));
  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_EQ(info->sample_count(), 16000u);
  EXPECT_EQ(info->data_offset, 44u);
  EXPECT_EQ(info->sample_rate, 16000u);

  // An odd-sized chunk before the data, with its pad byte, is skipped.
  info = parse_wav(with_chunk_before_data(recording(5), "LIST", Bytes{1, 2, 3}));
  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_EQ(info->sample_count(), 5u);
  EXPECT_EQ(info->data_offset, 56u);

  // Stereo 32-bit float with an 18-byte format chunk; bytes after the RIFF chunk are ignored.
  Bytes f = recording(8);
  put_u16(f, 20, 3);
  put_u16(f, 22, 2);
  put_u16(f, 32, 8);
  put_u16(f, 34, 32);
  put_u32(f, 16, 18);
  f.insert(f.begin() + 36, {0, 0});
  put_u32(f, 4, static_cast<std::uint32_t>(f.size() - 8));
  f.push_back(0xAB);
  info = parse_wav(f);
  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_EQ(info->channels, 2u);
  EXPECT_EQ(info->sample_count(), 4u);
}

TEST(WavRead, RejectsBadInputWithAReason) {
  struct Case {
    std::string name;
    Bytes bytes;
    std::string error;
  };
  auto edit = [](Bytes b, auto change) {
    change(b);
    return b;
  };
  const Bytes good = recording(4);  // 52 bytes
  const std::vector<Case> cases = {
      {"empty", {}, "Not a WAV file: no RIFF header"},
      {"eleven_bytes", Bytes(good.begin(), good.begin() + 11), "Not a WAV file: no RIFF header"},
      {"not_riff", edit(good, [](Bytes& b) { b[3] = 'X'; }), "Not a WAV file: no RIFF header"},
      {"not_wave", edit(good, [](Bytes& b) { b[11] = 'X'; }), "Not a WAV file: no WAVE form type"},
      {"riff_size_tiny", edit(good, [](Bytes& b) { put_u32(b, 4, 3); }), "Malformed WAV file: RIFF chunk size 3 is too small"},
      {"riff_only_form", edit(good, [](Bytes& b) { put_u32(b, 4, 4); }), "Malformed WAV file: no format chunk"},
      {"riff_past_end", edit(good, [](Bytes& b) { put_u32(b, 4, 0xFFFFFFFF); }),
       "Truncated WAV file: the RIFF chunk needs 4294967303 bytes but the file has 52"},
      {"truncated_data", Bytes(good.begin(), good.end() - 1),
       "Truncated WAV file: the RIFF chunk needs 52 bytes but the file has 51"},
      {"data_past_riff", edit(good, [](Bytes& b) { put_u32(b, 40, 10); }),
       "Truncated WAV file: chunk \"data\" at offset 36 needs 10 bytes but 8 remain"},
      {"huge_chunk", edit(good, [](Bytes& b) { put_u32(b, 16, 0xFFFFFFF0); }),
       "Truncated WAV file: chunk \"fmt \" at offset 12 needs 4294967280 bytes but 32 remain"},
      {"binary_chunk_id", edit(good, [](Bytes& b) { b[12] = 0; put_u32(b, 16, 100); }),
       "Truncated WAV file: chunk 0x006D7420 at offset 12 needs 100 bytes but 32 remain"},
      {"fmt_too_small", edit(good, [](Bytes& b) { put_u32(b, 16, 14); }),
       "Malformed WAV file: format chunk of 14 bytes, at least 16 needed"},
      {"format_tag", edit(good, [](Bytes& b) { put_u16(b, 20, 2); }), "Unsupported WAV format tag 2"},
      {"extensible", edit(good, [](Bytes& b) { put_u16(b, 20, 0xFFFE); }), "Unsupported WAV format tag 65534"},
      {"pcm_12_bits", edit(good, [](Bytes& b) { put_u16(b, 34, 12); }), "Unsupported WAV sample format: 12-bit integer PCM"},
      {"pcm_0_bits", edit(good, [](Bytes& b) { put_u16(b, 34, 0); }), "Unsupported WAV sample format: 0-bit integer PCM"},
      {"float_16_bits", edit(good, [](Bytes& b) { put_u16(b, 20, 3); }), "Unsupported WAV sample format: 16-bit float"},
      {"no_channels", edit(good, [](Bytes& b) { put_u16(b, 22, 0); }), "Malformed WAV file: no channels"},
      {"rate_zero", edit(good, [](Bytes& b) { put_u32(b, 24, 0); }), "Malformed WAV file: sample rate 0"},
      {"block_align", edit(good, [](Bytes& b) { put_u16(b, 32, 4); }),
       "Malformed WAV file: block align 4 does not fit 1 channels of 16 bits"},
      {"odd_data_size", edit(good, [](Bytes& b) { put_u32(b, 40, 7); }),
       "Malformed WAV file: data size 7 is not a whole number of 2-byte frames"},
      {"data_before_fmt", edit(good, [](Bytes& b) { std::memcpy(b.data() + 12, "junk", 4); }),
       "Malformed WAV file: data chunk before the format chunk"},
      {"no_data", edit(good, [](Bytes& b) { std::memcpy(b.data() + 36, "junk", 4); }), "Malformed WAV file: no data chunk"},
      {"two_formats", with_chunk_before_data(good, "fmt ", Bytes(good.begin() + 20, good.begin() + 36)),
       "Malformed WAV file: more than one format chunk"},
      {"chunk_header_cut", edit(good, [](Bytes& b) { put_u32(b, 16, 28); }),
       "Malformed WAV file: truncated chunk header at offset 48"},
  };
  for (const auto& c : cases) {
    auto info = parse_wav(c.bytes);
    ASSERT_FALSE(info.ok()) << c.name;
    EXPECT_EQ(info.error(), c.error) << c.name;
  }
}

using WavVerify = TempDir;

TEST_F(WavVerify, ChecksTheSampleCountAndFormatOfTheFile) {
  const fs::path path = dir_ / "r.wav";
  ASSERT_TRUE(save_wav_file(path, noise(15999, 4)).ok());
  EXPECT_TRUE(verify_wav_file(path, 15999).ok());
  auto st = verify_wav_file(path, 16000);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "WAV sample count mismatch: expected 16000, got 15999");

  // Cut short after the header was patched: the data chunk no longer fits.
  Bytes bytes = read_all(path);
  bytes.resize(bytes.size() - 2);
  write_all(path, bytes);
  st = verify_wav_file(path, 15999);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "Truncated WAV file: the RIFF chunk needs 32042 bytes but the file has 32040");

  // A well-formed file in another format holds no recording.
  Bytes stereo = recording(4);
  put_u16(stereo, 22, 2);
  put_u16(stereo, 32, 4);
  write_all(path, stereo);
  st = verify_wav_file(path, 2);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(),
            "WAV format mismatch: expected 16-bit PCM mono at 16000 Hz, got format 1 with 2 channels of 16 bits at "
            "16000 Hz");

  st = verify_wav_file(dir_ / "none.wav", 1);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(),
            "cannot open " + (dir_ / "none.wav").string() + ": " + murmex::test_support::missing_file_text());

  // Only regular files are read, and a FIFO nobody writes to is refused at
  // once instead of holding the reader forever.
  st = verify_wav_file(dir_, 1);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), dir_.string() + " is not a regular file");
#ifndef _WIN32  // Windows keeps no FIFOs in its file system
  ASSERT_TRUE(murmex::test_support::make_fifo(dir_ / "fifo.wav"));
  st = verify_wav_file(dir_ / "fifo.wav", 1);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), (dir_ / "fifo.wav").string() + " is not a regular file");
#endif
}

}  // namespace
}  // namespace murmex::audio
