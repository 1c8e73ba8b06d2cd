// The SenseVoice engine: a multilingual CTC model in one graph, fed with fbank
// features stacked to a low frame rate and normalised with the model's own
// statistics, asked for a language and text normalisation through query ids,
// and decoded greedily into text with one timed segment per token. Models
// marked "Nano" take the features only and keep their token texts base64-encoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engines/decode/ctc.h"
#include "engines/decode/tokens.h"
#include "engines/engine_error.h"
#include "engines/onnx/session.h"
#include "engines/transcription_result.h"

namespace murmex::engines {

struct SenseVoiceModel {
  explicit SenseVoiceModel(InferenceSession model_session) : session(std::move(model_session)) {}

  InferenceSession session;
  std::vector<std::string> input_names;
  TokenMap tokens;
  std::map<std::string, std::int32_t, std::less<>> language_ids;
  std::vector<float> neg_mean;
  std::vector<float> inv_stddev;
  std::size_t lfr_window_size = 7;
  std::size_t lfr_window_shift = 6;
  std::int32_t vocab_size = 0;
  std::int32_t blank_id = 0;
  std::int32_t with_itn = 14;
  std::int32_t without_itn = 15;
  bool normalize_samples = false;
  bool is_nano = false;
};

// The stacking a model may ask for: real models stack 7 rows every 6; anything
// outside 1 to 32 is refused, since the stacked rows would grow without bound.
inline constexpr std::int32_t kMaxLfrWindow = 32;

EngineResult<SenseVoiceModel> load_sense_voice(const std::filesystem::path& model_dir);

// language: "", "auto", "zh", "en", "ja", "ko" or "yue" (looked up in the
// model's table); use_itn picks the text-normalisation query id.
EngineResult<TranscriptionResult> sense_voice_transcribe(const SenseVoiceModel& model, std::span<const float> samples,
                                                         std::string_view language, bool use_itn);

// A metadata value as a signed 32-bit integer: absent gives `fallback`.
EngineResult<std::optional<std::int32_t>> read_metadata_i32(const InferenceSession& session, const std::string& key,
                                                            std::optional<std::int32_t> fallback);
// A comma-separated list of floats; absent gives nothing (an empty value is an error).
EngineResult<std::optional<std::vector<float>>> read_metadata_floats(const InferenceSession& session,
                                                                      const std::string& key);
// The parsing halves of the two readers, for any text.
EngineResult<std::int32_t> parse_metadata_i32(const std::string& key, std::string_view value);
EngineResult<std::vector<float>> parse_metadata_floats(const std::string& key, std::string_view value);

// Replaces every token text that is canonical standard base64 of UTF-8 text by
// that text; others stay.
void decode_base64_tokens(TokenMap& tokens);

// The text and segments of the emitted tokens after the first `skip` (the
// model's tags): each token's segment starts (frame - skip) x shift x 10 ms and
// ends where the next starts, the last 60 ms after its start.
TranscriptionResult sense_voice_text(const CtcResult& decoded, const TokenMap& tokens, std::size_t skip,
                                     std::size_t lfr_window_shift);

}  // namespace murmex::engines
