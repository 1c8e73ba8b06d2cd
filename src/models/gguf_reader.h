// Reads what the program needs from the header of a GGUF model file (name,
// architecture, variant, languages, three capabilities) without loading the
// model: a bounded read of the file's start that grows only as far as the
// metadata needs, up to 16 MiB, and a walk that keeps seven keys and steps
// over everything else. Any failure gives the empty record.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace murmex::models {

struct GgufMetadata {
  std::optional<std::string> name{};
  std::optional<std::string> architecture{};
  std::optional<std::string> variant{};
  std::optional<std::vector<std::string>> languages{};
  std::optional<bool> streaming{};
  std::optional<bool> translate{};
  std::optional<bool> lang_detect{};
  bool architecture_supported = false;

  bool operator==(const GgufMetadata&) const = default;
};

// The speech architectures the speech library runs, compared byte for byte.
inline constexpr std::array<std::string_view, 19> kSttArchitectures = {
    "cohere",    "canary",      "gigaam",      "medasr",      "whisper",        "voxtral",
    "granite",   "parakeet",    "qwen3_asr",   "moonshine",   "cohere_asr",     "sensevoice",
    "canary_qwen", "granite_nar", "funasr_nano", "granite_speech", "voxtral_realtime", "granite_speech_nar",
    "moonshine_streaming"};

inline constexpr std::size_t kGgufFirstWindow = 65536;
inline constexpr std::size_t kGgufLargestWindow = 16 * 1024 * 1024;

// The outcome of parsing one window of the file's start.
struct GgufWindowParse {
  enum class Outcome { Complete, NeedMore, Failed };
  Outcome outcome = Outcome::Failed;
  GgufMetadata metadata{};        // with Complete
  std::uint64_t needed_end = 0;   // with NeedMore: the offset the parse needed
  std::string failure{};          // with Failed: the reason, empty for a bad header
};
GgufWindowParse parse_gguf_window(std::string_view window);

// Reads from the file's start at most `limit` bytes (fewer when the file ends).
using GgufSource = std::function<Result<std::string>(std::size_t limit)>;
// The growth loop over any source.
GgufMetadata read_gguf_metadata_from(const GgufSource& source);
// The growth loop over a file, opened read-only for each attempt.
GgufMetadata read_gguf_metadata(const std::filesystem::path& path);

}  // namespace murmex::models
