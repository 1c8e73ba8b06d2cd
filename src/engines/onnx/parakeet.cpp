#include "engines/onnx/parakeet.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <utility>

#include "common/log.h"
#include "common/unicode.h"
#include "engines/decode/greedy.h"
#include "engines/decode/sentencepiece.h"
#include "engines/decode/tokens.h"
#include "engines/model_files.h"
#include "engines/onnx/engine_tensors.h"
#include "engines/onnx/ort_session.h"

namespace murmex::engines {
namespace {

constexpr const char* kParakeetLogTarget = "murmex_engines::onnx::parakeet";

constexpr float kLastTokenSeconds = 0.05f;

// A recurrent state declared with more values than this is refused: the real
// models carry 2 x 1 x 640, and an absurd declaration must not become an
// allocation.
constexpr std::int64_t kMaxStateValues = std::int64_t{1} << 24;

bool starts_word(std::string_view text) {
  return (!text.empty() && text[0] == ' ') || text.substr(0, kWordMarker.size()) == kWordMarker;
}

bool is_blank_text(std::string_view text) { return unicode::trim(text).empty(); }

// [rows, cols] -> [cols, rows], in tiles so that both sides stay in cache, and
// writing along the output's rows: rows a power of two apart in memory fall
// into the same cache set, so scattered writes would evict each other.
std::vector<float> transposed(const float* in, std::size_t rows, std::size_t cols) {
  constexpr std::size_t kTile = 16;
  std::vector<float> out(rows * cols);
  for (std::size_t r0 = 0; r0 < rows; r0 += kTile) {
    for (std::size_t c0 = 0; c0 < cols; c0 += kTile) {
      const std::size_t r1 = std::min(rows, r0 + kTile), c1 = std::min(cols, c0 + kTile);
      for (std::size_t c = c0; c < c1; ++c)
        for (std::size_t r = r0; r < r1; ++r) out[c * rows + r] = in[r * cols + c];
    }
  }
  return out;
}

// The zero initial value of one recurrent state, shaped [S0, 1, S2] from the
// declaration of the input of that name.
struct InitialState {
  std::vector<float> values;
  std::array<std::int64_t, 3> shape{};
};

EngineResult<InitialState> initial_state(const InferenceSession& joint, const std::string& name) {
  const ValueInfo* input = joint.find_input(name);
  if (input == nullptr) return EngineError::inference("Missing input: {}", name);
  if (!input->is_tensor) return EngineError::inference("Failed to get tensor shape for {}", name);
  const std::vector<std::int64_t>& declared = input->shape;
  if (declared.size() < 3 || declared[0] <= 0 || declared[2] <= 0 || declared[0] > kMaxStateValues ||
      declared[2] > kMaxStateValues / declared[0]) {
    return EngineError::config("{} is declared as {}, expected fixed [layers, batch, size]", name,
                               shape_text(declared));
  }
  InitialState state;
  state.shape = {declared[0], 1, declared[2]};
  state.values.assign(static_cast<std::size_t>(declared[0] * declared[2]), 0.0f);
  return state;
}

// Greedy transducer decoding of one row of encoder output.
struct RowDecode {
  std::vector<std::uint32_t> tokens;
  std::vector<std::uint32_t> frames;
};

EngineResult<RowDecode> decode_row(const ParakeetModel& model, const TensorData<float>& encoded, std::size_t row,
                                   std::size_t valid_frames) {
  const std::size_t dim = encoded.dim(1);
  const std::size_t frames = encoded.dim(2);
  MURMEX_ENGINE_TRY(InitialState state_1, initial_state(model.decoder_joint, "input_states_1"));
  MURMEX_ENGINE_TRY(InitialState state_2, initial_state(model.decoder_joint, "input_states_2"));

  SessionRunner joint(model.decoder_joint,
                      {"encoder_outputs", "targets", "target_length", "input_states_1", "input_states_2"},
                      {"outputs", "output_states_1", "output_states_2"});
  // The three small inputs wrap buffers that are rewritten in place; the states
  // are whatever the joint network last handed back (zeros at first).
  std::vector<float> frame(dim);
  std::array<std::int32_t, 1> target{static_cast<std::int32_t>(model.blank_id)};
  std::array<std::int32_t, 1> target_length{1};
  const std::array<std::int64_t, 3> frame_shape{1, static_cast<std::int64_t>(dim), 1};
  const std::array<std::int64_t, 2> target_shape{1, 1};
  const std::array<std::int64_t, 1> length_shape{1};
  std::array<Ort::Value, 5> inputs{
      tensor_over<float>(frame, frame_shape),
      tensor_over<std::int32_t>(target, target_shape),
      tensor_over<std::int32_t>(target_length, length_shape),
      tensor_over<float>(state_1.values, state_1.shape),
      tensor_over<float>(state_2.values, state_2.shape),
  };

  RowDecode out;
  // The encoder's [D, T] block of this row as [T, D]: a frame is then one run of D values.
  const std::vector<float> by_frame = transposed(encoded.data + row * dim * frames, dim, frames);
  std::optional<std::size_t> loaded_frame;
  std::uint32_t emitted = 0;
  std::size_t t = 0;
  while (t < valid_frames) {
    if (loaded_frame != t) {
      std::copy_n(by_frame.begin() + static_cast<std::ptrdiff_t>(t * dim), dim, frame.begin());
      loaded_frame = t;
    }
    target[0] = out.tokens.empty() ? static_cast<std::int32_t>(model.blank_id)
                                   : static_cast<std::int32_t>(out.tokens.back());
    MURMEX_ENGINE_CHECK(joint.run(inputs));
    static constexpr std::array<const char*, 3> kOutputs{"outputs", "output_states_1", "output_states_2"};
    for (std::size_t i = 0; i < kOutputs.size(); ++i) {
      if (joint.output(i) == nullptr) return EngineError::inference("Missing output: {}", kOutputs[i]);
    }
    MURMEX_ENGINE_TRY(const TensorData<float> scores, tensor_data<float>(*joint.output(0), "outputs"));
    // A token-and-duration model appends duration scores after the vocabulary.
    const std::size_t n = std::min(model.vocab_size, scores.count);
    const std::size_t predicted = n == 0 ? model.blank_id : argmax_last({scores.data, n});

    std::size_t advance = 1;
    if (predicted == model.blank_id) {
      emitted = 0;  // the new states are dropped with the run's outputs
    } else {
      inputs[3] = std::move(*joint.output(1));
      inputs[4] = std::move(*joint.output(2));
      out.tokens.push_back(static_cast<std::uint32_t>(predicted));
      out.frames.push_back(static_cast<std::uint32_t>(t));
      if (++emitted == kParakeetMaxSymbolsPerFrame) {
        emitted = 0;
      } else {
        advance = 0;  // the same frame again, with the new token and states
      }
    }
    t += advance;
  }
  return out;
}

}  // namespace

EngineResult<ParakeetModel> load_parakeet(const std::filesystem::path& model_dir) {
  const std::filesystem::path encoder_path = resolve_model_file(model_dir, "encoder-model", Quantization::Int8);
  const std::filesystem::path joint_path = resolve_model_file(model_dir, "decoder_joint-model", Quantization::Int8);
  const std::filesystem::path preprocessor_path = model_dir / "nemo128.onnx";
  MURMEX_ENGINE_TRY(InferenceSession encoder, create_onnx_session(encoder_path));
  MURMEX_ENGINE_TRY(InferenceSession joint, create_onnx_session(joint_path));
  MURMEX_ENGINE_TRY(InferenceSession preprocessor, create_onnx_session(preprocessor_path));
  MURMEX_ENGINE_TRY(VocabList vocab, load_vocab_list(model_dir / "vocab.txt"));
  if (!vocab.blank_id) return EngineError::io("Missing <blk> token in vocabulary");
  ParakeetModel model{std::move(encoder), std::move(joint), std::move(preprocessor), std::move(vocab.tokens), 0,
                      *vocab.blank_id};
  model.vocab_size = model.vocab.size();
  LOG_INFO(kParakeetLogTarget, "Loaded vocabulary with {} tokens, blank_idx={}", model.vocab_size, model.blank_id);
  return model;
}

EngineResult<std::vector<ParakeetUtterance>> parakeet_transcribe(const ParakeetModel& model,
                                                                 std::span<const float> waveforms, std::size_t rows,
                                                                 std::span<const std::int64_t> lengths) {
  if (rows == 0 || waveforms.size() % rows != 0 || lengths.size() != rows) {
    return EngineError::inference("Incompatible shapes: {} samples in {} rows with {} lengths", waveforms.size(), rows,
                                  lengths.size());
  }
  const std::array<std::int64_t, 2> wave_shape{static_cast<std::int64_t>(rows),
                                               static_cast<std::int64_t>(waveforms.size() / rows)};
  const std::array<std::int64_t, 1> lengths_shape{static_cast<std::int64_t>(rows)};
  SessionRunner preprocessor(model.preprocessor, {"waveforms", "waveforms_lens"}, {"features", "features_lens"});
  std::array<Ort::Value, 2> wave_inputs{input_over<float>(waveforms, wave_shape),
                                        input_over<std::int64_t>(lengths, lengths_shape)};
  MURMEX_ENGINE_CHECK(preprocessor.run(wave_inputs));
  if (preprocessor.output(0) == nullptr) return EngineError::inference("Missing output: features");
  if (preprocessor.output(1) == nullptr) return EngineError::inference("Missing output: features_lens");

  // The preprocessor's tensors go to the encoder as they are.
  SessionRunner encoder(model.encoder, {"audio_signal", "length"}, {"outputs", "encoded_lengths"});
  std::array<Ort::Value, 2> feature_inputs{std::move(*preprocessor.output(0)), std::move(*preprocessor.output(1))};
  MURMEX_ENGINE_CHECK(encoder.run(feature_inputs));
  if (encoder.output(0) == nullptr) return EngineError::inference("Missing output: outputs");
  if (encoder.output(1) == nullptr) return EngineError::inference("Missing output: encoded_lengths");
  MURMEX_ENGINE_TRY(const TensorData<float> encoded, tensor_data<float>(*encoder.output(0), "outputs"));
  MURMEX_ENGINE_TRY(const TensorData<std::int64_t> valid, tensor_data<std::int64_t>(*encoder.output(1), "encoded_lengths"));
  if (encoded.rank() != 3) {
    return EngineError::inference("Incompatible shapes: encoder outputs are {}, expected [batch, dim, frames]",
                                  shape_text(encoded.shape));
  }
  const std::size_t batch = encoded.dim(0);
  if (valid.count < batch) {
    return EngineError::inference("Incompatible shapes: {} encoded lengths for {} rows", valid.count, batch);
  }

  std::vector<ParakeetUtterance> utterances;
  for (std::size_t b = 0; b < batch; ++b) {
    // A length past the frames the encoder produced, or below zero, stops at what is there.
    const std::size_t frames = static_cast<std::size_t>(
        std::clamp<std::int64_t>(valid.data[b], 0, static_cast<std::int64_t>(encoded.dim(2))));
    MURMEX_ENGINE_TRY(const RowDecode decoded, decode_row(model, encoded, b, frames));
    ParakeetUtterance utterance;
    std::string joined;
    for (std::size_t i = 0; i < decoded.tokens.size(); ++i) {
      const std::string& text = model.vocab[decoded.tokens[i]];
      joined += text;
      utterance.token_texts.push_back(text);
      utterance.token_times.push_back(static_cast<float>(decoded.frames[i]) * kParakeetFrameSeconds);
    }
    utterance.text = clean_token_spacing(joined);
    utterances.push_back(std::move(utterance));
  }
  return utterances;
}

EngineResult<TranscriptionResult> parakeet_transcribe_audio(const ParakeetModel& model, std::span<const float> samples) {
  std::vector<float> padded(kParakeetLeadingSilence + samples.size(), 0.0f);
  std::copy(samples.begin(), samples.end(), padded.begin() + kParakeetLeadingSilence);
  const std::array<std::int64_t, 1> lengths{static_cast<std::int64_t>(padded.size())};
  MURMEX_ENGINE_TRY(std::vector<ParakeetUtterance> utterances, parakeet_transcribe(model, padded, 1, lengths));
  if (utterances.empty()) return EngineError::inference("No transcription result returned");
  return parakeet_result(std::move(utterances.front()));
}

TranscriptionResult parakeet_result(ParakeetUtterance utterance) {
  const std::size_t n = std::min(utterance.token_times.size(), utterance.token_texts.size());
  std::vector<TimedToken> tokens;
  tokens.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const float start = utterance.token_times[i];
    const float end = i + 1 < n ? utterance.token_times[i + 1] : start + kLastTokenSeconds;
    tokens.push_back({utterance.token_texts[i], start, end, is_blank_text(utterance.token_texts[i])});
  }
  const std::vector<ParakeetWord> words = group_tokens_into_words(tokens);
  std::vector<TranscriptionSegment> segments;
  for (TranscriptionSegment& segment : group_words_into_segments(words)) {
    if (!is_blank_text(segment.text)) segments.push_back(std::move(segment));
  }
  return TranscriptionResult{std::move(utterance.text), std::move(segments)};
}

ParakeetWord merge_tokens_into_word(std::span<const TimedToken> tokens) {
  std::string joined;
  for (const TimedToken& token : tokens) {
    std::string_view text = token.text;
    if (text.size() > 2 && text.substr(0, kWordMarker.size()) == kWordMarker) text.remove_prefix(kWordMarker.size());
    else if (!text.empty() && text[0] == ' ') text.remove_prefix(1);
    joined += text;
  }
  ParakeetWord word;
  word.text = std::string(unicode::trim(joined));
  word.tokens.assign(tokens.begin(), tokens.end());
  if (!tokens.empty()) {
    word.start = tokens.front().start;
    word.end = tokens.back().end;
  }
  return word;
}

std::vector<ParakeetWord> group_tokens_into_words(std::span<const TimedToken> tokens) {
  std::vector<ParakeetWord> words;
  std::vector<TimedToken> run;
  auto flush = [&] {
    if (run.empty()) return;
    ParakeetWord word = merge_tokens_into_word(run);
    if (!word.text.empty()) words.push_back(std::move(word));
    run.clear();
  };
  for (const TimedToken& token : tokens) {
    if (token.is_whitespace) continue;
    if (starts_word(token.text)) flush();
    run.push_back(token);
  }
  flush();
  return words;
}

std::vector<TranscriptionSegment> group_words_into_segments(std::span<const ParakeetWord> words) {
  auto make_segment = [](std::span<const ParakeetWord> group) -> std::optional<TranscriptionSegment> {
    std::string text;
    for (const ParakeetWord& word : group) {
      if (word.text.empty()) continue;
      if (!text.empty()) text += ' ';
      text += word.text;
    }
    if (text.empty()) return std::nullopt;
    return TranscriptionSegment{group.front().start, group.back().end, std::move(text)};
  };
  std::vector<TranscriptionSegment> segments;
  std::size_t group_start = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const bool ends_sentence = words[i].text.find_first_of(".!?") != std::string::npos;
    if (ends_sentence || i + 1 == words.size()) {
      if (auto segment = make_segment(words.subspan(group_start, i + 1 - group_start))) segments.push_back(*segment);
      group_start = i + 1;
    }
  }
  if (segments.empty() && !words.empty()) {
    if (auto segment = make_segment(words)) segments.push_back(*segment);
  }
  return segments;
}

std::string clean_token_spacing(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = unicode::next_code_point(text, pos);
    if (!unicode::is_white_space(c)) {
      out.append(text, start, pos - start);
      continue;
    }
    if (start == 0) continue;  // whitespace at the very start
    std::size_t next = pos;
    if (pos < text.size() && unicode::is_word_character(unicode::next_code_point(text, next))) out += ' ';
  }
  return out;
}

}  // namespace murmex::engines
