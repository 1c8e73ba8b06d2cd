// What one run of the imported speech library produced, copied out of its
// session: the text the program uses, and the segments, words, tokens and
// timings carried as the library gave them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace murmex::engines::native {

// Numeric blocks whose meaning is the library's are kept as their raw bytes.
struct TranscribeSegment {
  std::string text;
  std::array<std::uint8_t, 32> numbers{};
};

struct TranscribeWord {
  std::string text;
  std::array<std::uint8_t, 16> numbers_a{};
  std::array<std::uint8_t, 8> numbers_b{};
  std::uint32_t value = 0;
};

struct TranscribeToken {
  std::string text;
  std::uint32_t id = 0;
  float value = 0;
  std::array<std::uint8_t, 16> numbers_a{};
  std::array<std::uint8_t, 8> numbers_b{};
};

struct TranscribeRunResult {
  std::string full_text;
  std::vector<TranscribeSegment> segments;
  std::vector<TranscribeWord> words;
  std::vector<TranscribeToken> tokens;
  std::optional<std::string> detected_language;  // absent when the library gives none or an empty text
  std::uint32_t timestamp_kind = 0;              // 0 to 4
  std::array<std::uint8_t, 16> timings{};
};

}  // namespace murmex::engines::native
