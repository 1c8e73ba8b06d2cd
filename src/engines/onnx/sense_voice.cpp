#include "engines/onnx/sense_voice.h"

#include <array>
#include <utility>
#include <variant>

#include <sodium.h>

#include "common/log.h"
#include "common/number_parse.h"
#include "common/unicode.h"
#include "common/utf8_path.h"
#include "engines/decode/sentencepiece.h"
#include "engines/features/lfr.h"
#include "engines/features/mel.h"
#include "engines/model_files.h"
#include "engines/onnx/engine_tensors.h"
#include "engines/onnx/ort_session.h"

namespace murmex::engines {
namespace {

constexpr const char* kSenseVoiceLogTarget = "murmex_engines::onnx::sense_voice";

// The graph puts four query frames (language, emotion, event, normalisation)
// before the feature frames; their tokens are the first emitted.
constexpr std::size_t kQueryFrames = 4;
constexpr float kSenseVoiceLastTokenSeconds = 0.06f;

constexpr std::array<std::pair<const char*, const char*>, 6> kLanguageKeys{{
    {"auto", "lang_auto"}, {"zh", "lang_zh"}, {"en", "lang_en"}, {"ja", "lang_ja"}, {"ko", "lang_ko"}, {"yue", "lang_yue"},
}};

EngineResult<std::optional<std::string>> metadata_text(const InferenceSession& session, const std::string& key) {
  auto value = session.metadata(key);
  if (!value) return EngineError::config("failed to read metadata '{}': {}", key, value.error().text());
  return std::move(value).value();
}

std::string join_quoted(const std::vector<std::string>& names) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", \"" : "\"") + names[i] + "\"";
  return out + "]";
}

EngineResult<std::size_t> lfr_parameter(const char* key, std::int32_t value) {
  if (value < 1 || value > kMaxLfrWindow) {
    return EngineError::config("{} is {}, expected 1 to {}", key, value, kMaxLfrWindow);
  }
  return static_cast<std::size_t>(value);
}

}  // namespace

EngineResult<std::int32_t> parse_metadata_i32(const std::string& key, std::string_view value) {
  const Parsed<std::int32_t> parsed = parse_i32(value);
  if (!parsed) {
    return EngineError::config("failed to parse '{}': {}", key, parse_failure_text(parsed.error()));
  }
  return *parsed;
}

EngineResult<std::vector<float>> parse_metadata_floats(const std::string& key, std::string_view value) {
  std::vector<float> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = value.find(',', start);
    const std::string_view piece = unicode::trim(value.substr(start, comma == std::string_view::npos ? comma : comma - start));
    const Parsed<float> parsed = parse_f32(piece);
    if (!parsed) {
      return EngineError::config("failed to parse floats in '{}': {}", key, parse_failure_text(parsed.error()));
    }
    out.push_back(*parsed);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

EngineResult<std::optional<std::int32_t>> read_metadata_i32(const InferenceSession& session, const std::string& key,
                                                            std::optional<std::int32_t> fallback) {
  MURMEX_ENGINE_TRY(const std::optional<std::string> text, metadata_text(session, key));
  if (!text) return fallback;
  MURMEX_ENGINE_TRY(const std::int32_t value, parse_metadata_i32(key, *text));
  return std::optional<std::int32_t>(value);
}

EngineResult<std::optional<std::vector<float>>> read_metadata_floats(const InferenceSession& session,
                                                                      const std::string& key) {
  MURMEX_ENGINE_TRY(const std::optional<std::string> text, metadata_text(session, key));
  if (!text) return std::optional<std::vector<float>>();
  MURMEX_ENGINE_TRY(std::vector<float> values, parse_metadata_floats(key, *text));
  return std::optional<std::vector<float>>(std::move(values));
}

void decode_base64_tokens(TokenMap& tokens) {
  for (auto& [id, text] : tokens) {
    (void)id;
    std::string bytes(text.size(), '\0');
    std::size_t length = 0;
    // The padded standard alphabet, nothing ignored: libsodium refuses missing
    // or extra padding and non-zero trailing bits, so only canonical text decodes.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(),
                          nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
      continue;
    }
    bytes.resize(length);
    if (unicode::is_valid_utf8(bytes)) text = std::move(bytes);
  }
}

EngineResult<SenseVoiceModel> load_sense_voice(const std::filesystem::path& model_dir) {
  const std::filesystem::path model_path = resolve_model_file(model_dir, "model", Quantization::Int8);
  const std::filesystem::path tokens_path = model_dir / "tokens.txt";
  MURMEX_ENGINE_CHECK(require_files({model_path, tokens_path}));
  LOG_INFO(kSenseVoiceLogTarget, "Loading SenseVoice model from {}...", utf8_path(model_path));
  MURMEX_ENGINE_TRY(InferenceSession session, create_onnx_session(model_path));

  SenseVoiceModel model(std::move(session));
  model.input_names = model.session.input_names();
  LOG_DEBUG(kSenseVoiceLogTarget, "Model inputs: {}", join_quoted(model.input_names));

  const InferenceSession& s = model.session;
  MURMEX_ENGINE_TRY(const std::optional<std::string> comment, metadata_text(s, "comment"));
  model.is_nano = comment && comment->find("Nano") != std::string::npos;
  MURMEX_ENGINE_TRY(const std::optional<std::int32_t> vocab_size, read_metadata_i32(s, "vocab_size", std::nullopt));
  if (!vocab_size) return EngineError::config("Missing required metadata key: vocab_size");
  model.vocab_size = *vocab_size;
  MURMEX_ENGINE_TRY(const std::optional<std::int32_t> blank_id, read_metadata_i32(s, "blank_id", 0));
  MURMEX_ENGINE_TRY(const std::optional<std::int32_t> window, read_metadata_i32(s, "lfr_window_size", 7));
  MURMEX_ENGINE_TRY(const std::optional<std::int32_t> shift, read_metadata_i32(s, "lfr_window_shift", 6));
  MURMEX_ENGINE_TRY(const std::optional<std::int32_t> normalize, read_metadata_i32(s, "normalize_samples", 0));
  model.blank_id = *blank_id;
  model.normalize_samples = *normalize != 0;
  if (!model.is_nano) {
    MURMEX_ENGINE_TRY(const std::optional<std::int32_t> with_itn, read_metadata_i32(s, "with_itn", 14));
    MURMEX_ENGINE_TRY(const std::optional<std::int32_t> without_itn, read_metadata_i32(s, "without_itn", 15));
    model.with_itn = *with_itn;
    model.without_itn = *without_itn;
    for (const auto& [code, key] : kLanguageKeys) {
      MURMEX_ENGINE_TRY(const std::optional<std::int32_t> id, read_metadata_i32(s, key, std::nullopt));
      if (id) model.language_ids.emplace(code, *id);
    }
    if (model.language_ids.empty()) {
      model.language_ids = {{"auto", 0}, {"zh", 3}, {"en", 4}, {"yue", 7}, {"ja", 11}, {"ko", 12}};
    }
    MURMEX_ENGINE_TRY(std::optional<std::vector<float>> neg_mean, read_metadata_floats(s, "neg_mean"));
    MURMEX_ENGINE_TRY(std::optional<std::vector<float>> inv_stddev, read_metadata_floats(s, "inv_stddev"));
    model.neg_mean = std::move(neg_mean).value_or(std::vector<float>());
    model.inv_stddev = std::move(inv_stddev).value_or(std::vector<float>());
  }
  LOG_INFO(kSenseVoiceLogTarget, "Model metadata: vocab_size={}, lfr_window_size={}, lfr_window_shift={}, is_nano={}",
           model.vocab_size, *window, *shift, model.is_nano);

  // What the graph's own contract makes of these values, checked before a
  // recording meets them.
  MURMEX_ENGINE_TRY(model.lfr_window_size, lfr_parameter("lfr_window_size", *window));
  MURMEX_ENGINE_TRY(model.lfr_window_shift, lfr_parameter("lfr_window_shift", *shift));
  const std::size_t inputs_needed = model.is_nano ? 1 : 4;
  if (model.input_names.size() < inputs_needed) {
    return EngineError::config("model declares {} inputs, expected at least {}", model.input_names.size(),
                               inputs_needed);
  }
  const std::size_t columns = model.lfr_window_size * sense_voice_fbank_config(false).n_mels;
  if (!model.is_nano && !model.neg_mean.empty() &&
      (model.neg_mean.size() < columns || model.inv_stddev.size() < columns)) {
    return EngineError::config("neg_mean and inv_stddev hold {} and {} values, expected at least {}",
                               model.neg_mean.size(), model.inv_stddev.size(), columns);
  }

  MURMEX_ENGINE_TRY(model.tokens, load_tokens_map(tokens_path));
  if (model.is_nano) {
    LOG_INFO(kSenseVoiceLogTarget, "FunASR Nano model detected, applying base64 decode to tokens");
    decode_base64_tokens(model.tokens);
  }
  return model;
}

TranscriptionResult sense_voice_text(const CtcResult& decoded, const TokenMap& tokens, std::size_t skip,
                                     std::size_t lfr_window_shift) {
  const float step = static_cast<float>(lfr_window_shift) * 0.01f;
  std::string buffer;
  std::vector<TranscriptionSegment> segments;
  for (std::size_t i = skip; i < decoded.ids.size(); ++i) {
    const auto found = tokens.find(static_cast<std::int64_t>(decoded.ids[i]));
    const std::string text = found == tokens.end() ? std::string() : found->second;
    buffer += replace_word_marker(text);
    const float start =
        static_cast<float>(static_cast<std::int64_t>(decoded.frames[i]) - static_cast<std::int64_t>(skip)) * step;
    if (!segments.empty()) segments.back().end = start;
    segments.push_back({start, start + kSenseVoiceLastTokenSeconds, text});
  }
  TranscriptionResult result;
  result.text = join_apostrophes(unicode::trim(buffer));
  if (!segments.empty()) result.segments = std::move(segments);
  return result;
}

EngineResult<TranscriptionResult> sense_voice_transcribe(const SenseVoiceModel& model, std::span<const float> samples,
                                                         std::string_view language, bool use_itn) {
  const FeatureMatrix fbank = compute_mel_features(samples, sense_voice_fbank_config(model.normalize_samples));
  LOG_DEBUG(kSenseVoiceLogTarget, "FBANK features: [{}, {}]", fbank.rows, fbank.cols);
  FeatureMatrix stacked = lfr_stack(fbank, model.lfr_window_size, model.lfr_window_shift);
  LOG_DEBUG(kSenseVoiceLogTarget, "After LFR: [{}, {}]", stacked.rows, stacked.cols);
  if (stacked.rows == 0) return TranscriptionResult{};
  if (!model.is_nano && !model.neg_mean.empty()) apply_cmvn(stacked, model.neg_mean, model.inv_stddev);

  const std::size_t rows = stacked.rows;
  const std::array<std::int64_t, 3> features_shape{1, static_cast<std::int64_t>(rows),
                                                   static_cast<std::int64_t>(stacked.cols)};
  const std::array<std::int64_t, 1> one{1};
  std::array<std::int32_t, 1> length{static_cast<std::int32_t>(rows)};
  std::array<std::int32_t, 1> language_id{0};
  std::array<std::int32_t, 1> text_norm{use_itn ? model.with_itn : model.without_itn};
  std::vector<Ort::Value> inputs;
  std::vector<std::string> names;
  inputs.push_back(tensor_over<float>(stacked.values, features_shape));
  names.push_back(model.input_names[0]);
  if (!model.is_nano) {
    if (!language.empty()) {
      const auto found = model.language_ids.find(language);
      if (found == model.language_ids.end()) return EngineError::config("Unknown language: {}", language);
      language_id[0] = found->second;
    }
    inputs.push_back(tensor_over<std::int32_t>(length, one));
    inputs.push_back(tensor_over<std::int32_t>(language_id, one));
    inputs.push_back(tensor_over<std::int32_t>(text_norm, one));
    names.insert(names.end(), model.input_names.begin() + 1, model.input_names.begin() + 4);
  }

  const std::vector<ValueInfo>& outputs = model.session.outputs();
  if (outputs.empty()) return EngineError::inference("Model has no outputs");
  SessionRunner runner(model.session, std::move(names), {outputs.front().name});
  MURMEX_ENGINE_CHECK(runner.run(inputs));
  MURMEX_ENGINE_TRY(const TensorData<float> logits, tensor_data<float>(*runner.output(0), outputs.front().name));
  if (logits.rank() != 3 || logits.dim(0) == 0) return incompatible_shapes();
  LOG_DEBUG(kSenseVoiceLogTarget, "Logits shape: {}", shape_text(logits.shape));

  const std::size_t frames = logits.dim(1);
  const std::size_t valid = model.is_nano ? frames : rows + kQueryFrames;
  if (valid > frames) {
    return EngineError::inference("logits have {} frames, expected at least {}", frames, valid);
  }
  // A negative blank id matches no token, as it would in the model's own id space.
  const std::uint32_t blank = model.blank_id < 0 ? UINT32_MAX : static_cast<std::uint32_t>(model.blank_id);
  const CtcResult decoded = ctc_greedy_decode(LogitsView::row_major(logits.data, frames, logits.dim(2)), valid, blank);
  return sense_voice_text(decoded, model.tokens, model.is_nano ? 0 : kQueryFrames, model.lfr_window_shift);
}

}  // namespace murmex::engines
