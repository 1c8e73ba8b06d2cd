// The Parakeet engine: a transducer model in three graphs (the "nemo128.onnx"
// feature preprocessor, an encoder, and a combined prediction and joint network
// with two recurrent states), decoded greedily frame by frame, with the tokens
// grouped into timed words and sentence segments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engines/engine_error.h"
#include "engines/onnx/session.h"
#include "engines/transcription_result.h"

namespace murmex::engines {

struct ParakeetModel {
  InferenceSession encoder;
  InferenceSession decoder_joint;
  InferenceSession preprocessor;
  std::vector<std::string> vocab;  // indexed by id; the word marker already a space
  std::size_t vocab_size = 0;
  std::uint32_t blank_id = 0;
};

struct ParakeetUtterance {
  std::string text;
  std::vector<float> token_times;  // seconds from the start of the padded waveform
  std::vector<std::string> token_texts;
};

struct TimedToken {
  std::string text;
  float start = 0.0f;
  float end = 0.0f;
  bool is_whitespace = false;
};

struct ParakeetWord {
  std::string text;
  std::vector<TimedToken> tokens;
  float start = 0.0f;
  float end = 0.0f;
};

// Leading silence put before every buffer, and the time one encoder frame stands for.
inline constexpr std::size_t kParakeetLeadingSilence = 4000;
inline constexpr float kParakeetFrameSeconds = 0.08f;
inline constexpr std::uint32_t kParakeetMaxSymbolsPerFrame = 10;

EngineResult<ParakeetModel> load_parakeet(const std::filesystem::path& model_dir);

// The whole recording: text, and segments (always a list, possibly empty).
EngineResult<TranscriptionResult> parakeet_transcribe_audio(const ParakeetModel& model, std::span<const float> samples);

// waveforms: rows x samples_per_row, row-major; lengths: one per row.
EngineResult<std::vector<ParakeetUtterance>> parakeet_transcribe(const ParakeetModel& model,
                                                                 std::span<const float> waveforms, std::size_t rows,
                                                                 std::span<const std::int64_t> lengths);

// Text and segments of one utterance: its tokens timed (each ends where the next
// starts, the last 0.05 s after its start), grouped into words and sentences.
TranscriptionResult parakeet_result(ParakeetUtterance utterance);

ParakeetWord merge_tokens_into_word(std::span<const TimedToken> tokens);
std::vector<ParakeetWord> group_tokens_into_words(std::span<const TimedToken> tokens);
std::vector<TranscriptionSegment> group_words_into_segments(std::span<const ParakeetWord> words);

// Whitespace at the very start goes, whitespace before a word character
// becomes one space, any other whitespace goes (before punctuation, before
// other whitespace, at the end).
std::string clean_token_spacing(std::string_view text);

}  // namespace murmex::engines
