#include "audio/wav_reader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>

#include "audio/wav_format.h"
#include "platform/files.h"

namespace murmex::audio {
namespace {

using wav::get_u16;
using wav::get_u32;

constexpr std::size_t kReadBuffer = 8192;
constexpr std::string_view kShortRead = "Failed to read enough bytes.";
constexpr std::string_view kUnsupported = "The wave format of the file is not supported.";

// The tail every WAVEFORMATEXTENSIBLE sub-format GUID shares after its 16-bit format tag.
constexpr std::array<std::uint8_t, 14> kSubFormatTail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                         0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

Error ill_formed(std::string_view reason) { return make_error("Ill-formed WAVE file: {}", reason); }

class FileByteSource final : public WavByteSource {
 public:
  explicit FileByteSource(platform::InputFile file) : file_(std::move(file)) {
    // The header comes in many small reads through this buffer.
    std::setvbuf(file_.stream.get(), nullptr, _IOFBF, kReadBuffer);
  }
  std::size_t read(std::uint8_t* out, std::size_t size) override {
    errno = 0;
    const std::size_t got = std::fread(out, 1, size, file_.stream.get());
    if (got < size && std::ferror(file_.stream.get())) error_ = errno != 0 ? errno : EIO;
    consumed_ += got;
    return got;
  }
  std::optional<std::string> failure() const override {
    if (error_ == 0) return std::nullopt;
    return std::generic_category().message(error_);
  }
  std::optional<std::uint64_t> remaining() const override {
    return file_.size > consumed_ ? file_.size - consumed_ : 0;
  }

 private:
  platform::InputFile file_;
  std::uint64_t consumed_ = 0;
  int error_ = 0;
};

class MemoryByteSource final : public WavByteSource {
 public:
  explicit MemoryByteSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::size_t read(std::uint8_t* out, std::size_t size) override {
    const std::size_t n = std::min(size, bytes_.size() - at_);
    if (n == 0) return 0;  // no bytes at all may come with no address
    std::memcpy(out, bytes_.data() + at_, n);
    at_ += n;
    return n;
  }
  std::optional<std::string> failure() const override { return std::nullopt; }
  std::optional<std::uint64_t> remaining() const override { return bytes_.size() - at_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

Status read_exact(WavByteSource& source, std::uint8_t* out, std::size_t size) {
  if (source.read(out, size) == size) return {};
  if (auto failure = source.failure()) return Error{std::move(*failure)};
  return Error{std::string(kShortRead)};
}

// Skips `size` bytes by reading them: a source need not seek, and a size
// beyond the end only costs the bytes that are really there.
Status skip(WavByteSource& source, std::uint64_t size) {
  std::array<std::uint8_t, 512> scratch;
  while (size > 0) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size, scratch.size()));
    if (auto st = read_exact(source, scratch.data(), n); !st) return st;
    size -= n;
  }
  return {};
}

// Reads a format chunk of `size` bytes into the header (all but the sample count)
// and leaves the source after the chunk.
Status read_format_chunk(WavByteSource& source, std::uint32_t size, WavSpec& spec) {
  if (size < 16) return ill_formed("invalid fmt chunk size");
  std::array<std::uint8_t, 16> base{};
  if (auto st = read_exact(source, base.data(), base.size()); !st) return st;
  const std::uint16_t tag = get_u16(base.data());
  spec.channels = get_u16(base.data() + 2);
  spec.sample_rate = get_u32(base.data() + 4);
  const std::uint16_t block_align = get_u16(base.data() + 12);
  const std::uint16_t container_bits = get_u16(base.data() + 14);
  std::uint32_t consumed = 16;

  if (spec.channels == 0) return ill_formed("file contains zero channels");
  if (container_bits == 0) return ill_formed("bits per sample is 0");
  if (container_bits % 8 != 0) return ill_formed("bits per sample is not a multiple of 8");
  std::uint16_t tag_in_effect = tag;
  std::uint16_t value_bits = container_bits;

  if (tag == wav::kFormatPcm || tag == wav::kFormatFloat) {
    // WAVEFORMAT (16 bytes) or WAVEFORMATEX with no extra bytes (18).
    if (size != 16 && size != 18) return ill_formed("unexpected fmt chunk size");
    if (size == 18) {
      std::array<std::uint8_t, 2> extra{};
      if (auto st = read_exact(source, extra.data(), extra.size()); !st) return st;
      consumed += 2;
      if (get_u16(extra.data()) != 0) return ill_formed("unexpected WAVEFORMATEX size");
    }
  } else if (tag == wav::kFormatExtensible) {
    if (size != 40) return ill_formed("unexpected fmt chunk size");
    std::array<std::uint8_t, 24> ext{};
    if (auto st = read_exact(source, ext.data(), ext.size()); !st) return st;
    consumed += 24;
    if (get_u16(ext.data()) != 22) return ill_formed("unexpected WAVEFORMATEXTENSIBLE size");
    // Writers that do not distinguish leave the valid bits 0: all of the container counts.
    if (const std::uint16_t valid = get_u16(ext.data() + 2); valid != 0) value_bits = valid;
    if (value_bits > container_bits) return ill_formed("sample bits exceeds size of sample");
    if (!std::equal(kSubFormatTail.begin(), kSubFormatTail.end(), ext.data() + 10)) return Error{std::string(kUnsupported)};
    tag_in_effect = get_u16(ext.data() + 8);
    if (tag_in_effect != wav::kFormatPcm && tag_in_effect != wav::kFormatFloat) return Error{std::string(kUnsupported)};
  } else {
    return Error{std::string(kUnsupported)};
  }

  if (tag_in_effect == wav::kFormatFloat && container_bits != 32) return ill_formed("bits per sample is not 32");
  spec.sample_format = tag_in_effect == wav::kFormatFloat ? WavSampleFormat::Float : WavSampleFormat::Int;
  spec.bits_per_sample = value_bits;
  spec.bytes_per_sample = static_cast<std::uint16_t>(container_bits / 8);
  if (block_align != static_cast<std::uint32_t>(spec.channels) * spec.bytes_per_sample)
    return ill_formed("inconsistent fmt chunk");
  return skip(source, static_cast<std::uint64_t>(size - consumed) + (size & 1u));
}

// How one stored sample becomes a 16-bit value, or why it cannot.
enum class SampleKind { Int16, UInt8 };
Result<SampleKind> sample_kind(const WavSpec& spec) {
  if (spec.sample_format == WavSampleFormat::Float) return Error{"The sample format differs from the destination format."};
  if (spec.bytes_per_sample > 2) return Error{"The sample has more bits than the destination type."};
  if (spec.bytes_per_sample == 2 && spec.bits_per_sample == 16) return SampleKind::Int16;
  if (spec.bytes_per_sample == 1 && spec.bits_per_sample == 8) return SampleKind::UInt8;
  return Error{std::string(kUnsupported)};
}

}  // namespace

std::string_view wav_sample_format_name(WavSampleFormat format) {
  return format == WavSampleFormat::Float ? "Float" : "Int";
}

std::unique_ptr<WavByteSource> wav_bytes_source(std::span<const std::uint8_t> bytes) {
  return std::make_unique<MemoryByteSource>(bytes);
}

Result<WavReader> open_wav_reader(std::unique_ptr<WavByteSource> source) {
  std::array<std::uint8_t, 12> riff{};
  if (auto st = read_exact(*source, riff.data(), riff.size()); !st) return std::move(st).take_error();
  if (std::memcmp(riff.data(), "RIFF", 4) != 0) return ill_formed("no RIFF tag found");
  if (std::memcmp(riff.data() + 8, "WAVE", 4) != 0) return ill_formed("no WAVE tag found");

  WavSpec spec;
  bool have_format = false;
  while (true) {
    std::array<std::uint8_t, 8> header{};
    const std::size_t got = source->read(header.data(), header.size());
    if (got != header.size()) {
      if (auto failure = source->failure()) return Error{std::move(*failure)};
      if (got == 0 && !have_format) return ill_formed("missing fmt chunk");
      return Error{std::string(kShortRead)};
    }
    const std::uint32_t size = get_u32(header.data() + 4);
    if (std::memcmp(header.data(), "fmt ", 4) == 0) {
      if (auto st = read_format_chunk(*source, size, spec); !st) return std::move(st).take_error();
      have_format = true;
    } else if (std::memcmp(header.data(), "data", 4) == 0) {
      if (!have_format) return ill_formed("missing fmt chunk");
      if (size % (static_cast<std::uint32_t>(spec.channels) * spec.bytes_per_sample) != 0)
        return ill_formed("data chunk length is not a multiple of sample size");
      spec.sample_count = size / spec.bytes_per_sample;
      return WavReader(std::move(source), spec);
    } else {
      // Chunk bodies are padded to an even length.
      if (auto st = skip(*source, static_cast<std::uint64_t>(size) + (size & 1u)); !st) return std::move(st).take_error();
    }
  }
}

Result<WavReader> open_wav_reader(const std::filesystem::path& path) {
  auto file = platform::open_outside_file(path, std::numeric_limits<std::uint64_t>::max());
  if (!file) return Error{file.error().reason};
  return open_wav_reader(std::make_unique<FileByteSource>(std::move(file).value()));
}

Result<std::vector<float>> WavReader::read_samples() {
  std::vector<float> samples;
  if (spec_.sample_count == 0) return samples;
  auto kind = sample_kind(spec_);
  if (!kind) return std::move(kind).take_error();
  const std::size_t width = *kind == SampleKind::Int16 ? 2 : 1;
  // A header may announce far more than the file holds: the list grows past
  // what is really there only as samples arrive.
  const std::uint64_t held = source_->remaining().value_or(kWavReadBlock) / width;
  samples.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(spec_.sample_count, held)));

  std::vector<std::uint8_t> block(kWavReadBlock);
  std::uint64_t left = spec_.sample_count;
  while (left > 0) {
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size() / width));
    if (auto st = read_exact(*source_, block.data(), count * width); !st) return std::move(st).take_error();
    const std::size_t at = samples.size();
    samples.resize(at + count);
    float* out = samples.data() + at;
    if (*kind == SampleKind::Int16) {
      for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<float>(static_cast<std::int16_t>(get_u16(block.data() + 2 * i))) / 32767.0f;
    } else {
      for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<float>(block[i] - 128) / 32767.0f;
    }
    left -= count;
  }
  return samples;
}

Result<std::vector<float>> read_wav_samples(const std::filesystem::path& path) {
  auto reader = open_wav_reader(path);
  if (!reader) return std::move(reader).take_error();
  return reader->read_samples();
}

}  // namespace murmex::audio
