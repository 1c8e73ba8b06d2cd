#include "audio/wav_writer.h"

#include <array>
#include <algorithm>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "audio/wav_format.h"
#include "common/log.h"
#include "common/unicode.h"
#include "common/utf8_path.h"
#include "platform/files.h"

namespace murmex::audio {
namespace {

constexpr std::string_view kWavLogTarget = "murmex_app_lib::audio_toolkit::audio::utils";
constexpr std::size_t kWriteBuffer = 8192;
using wav::get_u16;
using wav::get_u32;
using wav::kFormatFloat;
using wav::kFormatPcm;
using wav::put_u16;
using wav::put_u32;

// The header with both size fields still 0; they are patched once the data is out.
std::array<std::uint8_t, kWavHeaderBytes> recording_header() {
  std::array<std::uint8_t, kWavHeaderBytes> h{};
  std::memcpy(h.data(), "RIFF", 4);
  std::memcpy(h.data() + 8, "WAVEfmt ", 8);
  put_u32(h.data() + 16, 16);
  put_u16(h.data() + 20, kFormatPcm);
  put_u16(h.data() + 22, 1);
  put_u32(h.data() + 24, kSampleRate);
  put_u32(h.data() + 28, kSampleRate * 2);
  put_u16(h.data() + 32, 2);
  put_u16(h.data() + 34, 16);
  std::memcpy(h.data() + 36, "data", 4);
  return h;
}

// The path as a quoted string literal with escapes, so odd file names stay
// readable and unambiguous in the log.
std::string quoted(const std::filesystem::path& path) {
  const std::string text = utf8_path(path);
  std::string out = "\"";
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = unicode::next_code_point(text, pos);
    if (c == U'\uFFFD' && pos - start == 1) {
      out += fmt::format("\\x{:02X}", static_cast<unsigned char>(text[start]));
      continue;
    }
    switch (c) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\n': out += "\\n"; break;
      case U'\r': out += "\\r"; break;
      case U'\t': out += "\\t"; break;
      case U'\0': out += "\\0"; break;
      default:
        if (c < 0x20 || (c >= 0x7F && c < 0xA0)) out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        else out.append(text, start, pos - start);
    }
  }
  out += '"';
  return out;
}

// Random access to the bytes of a WAV file, in memory or on disk.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  // Reads exactly out.size() bytes at `offset`, which the caller keeps within size().
  virtual Status read_at(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  Status read_at(std::uint64_t offset, std::span<std::uint8_t> out) override {
    std::memcpy(out.data(), bytes_.data() + offset, out.size());
    return {};
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

class FileSource final : public ByteSource {
 public:
  explicit FileSource(platform::InputFile file) : file_(std::move(file)) {}
  std::uint64_t size() const override { return file_.size; }
  Status read_at(std::uint64_t offset, std::span<std::uint8_t> out) override {
    if (fseeko(file_.stream.get(), static_cast<off_t>(offset), SEEK_SET) != 0 ||
        std::fread(out.data(), 1, out.size(), file_.stream.get()) != out.size())
      return Error{"Truncated WAV file: unexpected end of file"};
    return {};
  }

 private:
  platform::InputFile file_;
};

std::string chunk_name(const std::uint8_t* id) {
  std::string name;
  for (int i = 0; i < 4; ++i) {
    if (id[i] < 0x20 || id[i] > 0x7E) return fmt::format("0x{:02X}{:02X}{:02X}{:02X}", id[0], id[1], id[2], id[3]);
    name += static_cast<char>(id[i]);
  }
  return "\"" + name + "\"";
}

Result<WavInfo> parse_source(ByteSource& src) {
  const std::uint64_t file_size = src.size();
  std::array<std::uint8_t, 12> riff{};
  if (file_size < riff.size()) return make_error("Not a WAV file: no RIFF header");
  if (auto st = src.read_at(0, riff); !st) return std::move(st).take_error();
  if (std::memcmp(riff.data(), "RIFF", 4) != 0) return make_error("Not a WAV file: no RIFF header");
  if (std::memcmp(riff.data() + 8, "WAVE", 4) != 0) return make_error("Not a WAV file: no WAVE form type");
  const std::uint64_t riff_size = get_u32(riff.data() + 4);
  const std::uint64_t riff_end = 8 + riff_size;
  if (riff_size < 4) return make_error("Malformed WAV file: RIFF chunk size {} is too small", riff_size);
  if (riff_end > file_size)
    return make_error("Truncated WAV file: the RIFF chunk needs {} bytes but the file has {}", riff_end, file_size);

  WavInfo info;
  bool have_format = false;
  std::uint64_t at = 12;
  while (true) {
    if (at >= riff_end) {
      if (!have_format) return make_error("Malformed WAV file: no format chunk");
      return make_error("Malformed WAV file: no data chunk");
    }
    if (riff_end - at < 8) return make_error("Malformed WAV file: truncated chunk header at offset {}", at);
    std::array<std::uint8_t, 8> header{};
    if (auto st = src.read_at(at, header); !st) return std::move(st).take_error();
    const std::uint32_t size = get_u32(header.data() + 4);
    const std::uint64_t body = at + 8;
    if (size > riff_end - body)
      return make_error("Truncated WAV file: chunk {} at offset {} needs {} bytes but {} remain",
                        chunk_name(header.data()), at, size, riff_end - body);

    if (std::memcmp(header.data(), "fmt ", 4) == 0) {
      if (have_format) return make_error("Malformed WAV file: more than one format chunk");
      if (size < 16) return make_error("Malformed WAV file: format chunk of {} bytes, at least 16 needed", size);
      std::array<std::uint8_t, 16> fmt{};
      if (auto st = src.read_at(body, fmt); !st) return std::move(st).take_error();
      info.format_tag = get_u16(fmt.data());
      info.channels = get_u16(fmt.data() + 2);
      info.sample_rate = get_u32(fmt.data() + 4);
      info.byte_rate = get_u32(fmt.data() + 8);
      info.block_align = get_u16(fmt.data() + 12);
      info.bits_per_sample = get_u16(fmt.data() + 14);
      const std::uint16_t bits = info.bits_per_sample;
      if (info.format_tag == kFormatPcm) {
        if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
          return make_error("Unsupported WAV sample format: {}-bit integer PCM", bits);
      } else if (info.format_tag == kFormatFloat) {
        if (bits != 32) return make_error("Unsupported WAV sample format: {}-bit float", bits);
      } else {
        return make_error("Unsupported WAV format tag {}", info.format_tag);
      }
      if (info.channels == 0) return make_error("Malformed WAV file: no channels");
      if (info.sample_rate == 0) return make_error("Malformed WAV file: sample rate 0");
      if (info.block_align != static_cast<std::uint32_t>(info.channels) * (bits / 8))
        return make_error("Malformed WAV file: block align {} does not fit {} channels of {} bits", info.block_align,
                          info.channels, bits);
      have_format = true;
    } else if (std::memcmp(header.data(), "data", 4) == 0) {
      if (!have_format) return make_error("Malformed WAV file: data chunk before the format chunk");
      if (size % info.block_align != 0)
        return make_error("Malformed WAV file: data size {} is not a whole number of {}-byte frames", size,
                          info.block_align);
      info.data_offset = body;
      info.data_size = size;
      return info;
    }
    // Chunk bodies are padded to an even length.
    at = body + size + (size & 1u);
  }
}

}  // namespace

std::int16_t wav_sample_from_float(float x) {
  const float scaled = x * 32767.0f;
  if (std::isnan(scaled)) return 0;
  if (scaled >= 32767.0f) return 32767;
  if (scaled <= -32768.0f) return -32768;
  return static_cast<std::int16_t>(scaled);
}

Status write_wav(platform::WritableFile& out, std::span<const float> samples) {
  if (samples.size() > kMaxWavSamples)
    return make_error("Recording too long for a WAV file: {} samples, at most {}", samples.size(), kMaxWavSamples);

  std::array<std::uint8_t, kWriteBuffer> buffer;
  const auto header = recording_header();
  std::memcpy(buffer.data(), header.data(), header.size());
  std::size_t held = header.size();
  std::uint32_t data_bytes = 0;
  // Bytes known to be in the file, counted from its start: everything goes
  // out in order until the size fields are patched.
  std::uint64_t on_disk = 0;

  // Writes out what is held; what a failed write left behind stays held.
  auto flush = [&]() -> Status {
    if (held == 0) return {};
    std::size_t written = 0;
    Status st = out.write(std::span(buffer.data(), held), written);
    on_disk += written;
    std::memmove(buffer.data(), buffer.data() + written, held - written);
    held -= written;
    return st;
  };
  auto patch_sizes = [&](std::uint32_t data) -> Status {
    std::array<std::uint8_t, 4> field{};
    put_u32(field.data(), 36 + data);
    if (auto st = out.seek(4); !st) return st;
    if (auto st = out.write(field); !st) return st;
    put_u32(field.data(), data);
    if (auto st = out.seek(40); !st) return st;
    return out.write(field);
  };
  // On a failure the file keeps what could be saved: one more try to write
  // out what is held, then size fields that name exactly the whole samples in
  // the file (a partial write may have cut one in half), whatever those tries
  // report. Without a whole header in the file there is nothing to describe.
  auto abandon = [&](Status error) -> Status {
    (void)flush();
    if (on_disk >= kWavHeaderBytes) {
      const auto data = static_cast<std::uint32_t>(std::min<std::uint64_t>(on_disk - kWavHeaderBytes, data_bytes));
      (void)patch_sizes(data & ~1u);
    }
    (void)out.close();
    return error;
  };

  for (float x : samples) {
    if (held + 2 > buffer.size()) {
      if (auto st = flush(); !st) return abandon(std::move(st));
    }
    put_u16(buffer.data() + held, static_cast<std::uint16_t>(wav_sample_from_float(x)));
    held += 2;
    data_bytes += 2;
  }

  if (auto st = flush(); !st) return abandon(std::move(st));
  if (auto st = patch_sizes(data_bytes); !st) return abandon(std::move(st));
  return out.close();
}

Status save_wav_file(const std::filesystem::path& path, std::span<const float> samples) {
  // Checked before the file is touched, so an impossible save leaves nothing behind.
  if (samples.size() > kMaxWavSamples)
    return make_error("Recording too long for a WAV file: {} samples, at most {}", samples.size(), kMaxWavSamples);
  auto file = platform::create_output_file(path);
  if (!file) return std::move(file).take_error();
  if (auto st = write_wav(**file, samples); !st) return st;
  LOG_DEBUG(kWavLogTarget, "Saved WAV file: {}", quoted(path));
  return {};
}

Result<WavInfo> parse_wav(std::span<const std::uint8_t> file) {
  MemorySource src(file);
  return parse_source(src);
}

Result<WavInfo> read_wav_info(const std::filesystem::path& path) {
  // The largest file the two 32-bit size fields can describe.
  constexpr std::uint64_t kLargestWav = 8ull + 0xFFFFFFFFull;
  auto file = platform::open_outside_file(path, kLargestWav);
  if (!file) return Error{file.error().message};
  FileSource src(std::move(file).value());
  return parse_source(src);
}

Status verify_wav_file(const std::filesystem::path& path, std::size_t expected_samples) {
  auto info = read_wav_info(path);
  if (!info.ok()) return std::move(info).take_error();
  // Counting 16-bit samples only means something if the file is in that format.
  if (info->format_tag != kFormatPcm || info->channels != 1 || info->sample_rate != kSampleRate ||
      info->bits_per_sample != 16)
    return make_error("WAV format mismatch: expected 16-bit PCM mono at {} Hz, got format {} with {} channels of {} "
                      "bits at {} Hz",
                      kSampleRate, info->format_tag, info->channels, info->bits_per_sample,
                      info->sample_rate);
  if (info->sample_count() != expected_samples)
    return make_error("WAV sample count mismatch: expected {}, got {}", expected_samples, info->sample_count());
  return {};
}

}  // namespace murmex::audio
