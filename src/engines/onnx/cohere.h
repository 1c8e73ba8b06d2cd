// The Cohere engine: a multilingual encoder-decoder pair. The encoder takes the
// samples as they are and hands out cross-attention keys and values; the
// decoder runs over a prompt of nine control tokens, then one token per step,
// with a self-attention cache of fixed size that it hands back every step.
// Greedy decoding until the end-of-text token, the budget or the repeat guard.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engines/decode/tokens.h"
#include "engines/engine_error.h"
#include "engines/onnx/session.h"
#include "engines/transcription_result.h"

namespace murmex::engines {

// Where the decoder writes its caches when it declares their shape: two
// buffers per cache, used in turn (a step reads one and writes the other).
struct CohereCacheBuffers;

struct CohereModel {
  InferenceSession encoder;
  InferenceSession decoder;
  std::vector<std::string> vocab;  // by id; word markers already spaces
  TokenIndex token_index;
  std::string encoder_input_name;
  std::vector<std::string> decoder_input_names;
  std::uint32_t end_of_text_id = 3;
  // Made with the model, so no transcription allocates or frees 64 MiB of
  // cache a step; their memory is taken only once the decoder writes them. Null
  // when the decoder leaves its cache shape open: ONNX Runtime then allocates
  // every step's caches. Because of them, a model serves one transcription at a
  // time, as the transcription service lends it.
  std::shared_ptr<CohereCacheBuffers> cache_buffers;
};

struct CohereOptions {
  std::optional<std::uint64_t> max_tokens;  // 512 when absent
  std::optional<std::string> language;      // "en" when absent
  bool translate = false;                   // not supported: a warning, then a transcription
  bool log_content = false;                 // tokens may reach the log
};

// The self-attention cache: layers, batch, heads, positions, head size.
inline constexpr std::array<std::int64_t, 5> kCohereSelfCacheShape{8, 1, 8, 1024, 128};
inline constexpr std::size_t kCohereCachePositions = 1024;
inline constexpr std::uint64_t kCohereDefaultMaxTokens = 512;
inline constexpr std::uint32_t kCohereDefaultEndOfText = 3;

EngineResult<CohereModel> load_cohere(const std::filesystem::path& model_dir);

EngineResult<TranscriptionResult> cohere_transcribe(const CohereModel& model, std::span<const float> samples,
                                                    const CohereOptions& options);

// `dir` and then `dir`/"onnx", the first name and then the second in each; when
// none exists, `ModelNotFound` naming `dir`/`reported`.
EngineResult<std::filesystem::path> find_model_file(const std::filesystem::path& dir, std::string_view first,
                                                    std::string_view second, std::string_view reported);

// Steps of a decoding: what the cache leaves after a prompt of `prompt_ids`
// tokens, at most `max_tokens`.
std::uint64_t cohere_token_budget(std::size_t prompt_ids, std::optional<std::uint64_t> max_tokens);

// Ids below the vocabulary's length whose text is not blank, no "<|...|>"
// control token, "<unk>" or "<pad>"; byte tokens become bytes; trimmed, and
// " '" joined to "'".
std::string cohere_tokens_to_text(std::span<const std::int64_t> ids, std::span<const std::string> vocab);

}  // namespace murmex::engines
