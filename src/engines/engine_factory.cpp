#include "engines/engine_factory.h"

#include <optional>
#include <utility>

#include <fmt/core.h>

#include "common/thread.h"
#include "engines/engine_language.h"
#include "engines/native/native_engine.h"
#include "engines/onnx/canary.h"
#include "engines/onnx/cohere.h"
#include "engines/onnx/gigaam.h"
#include "engines/onnx/moonshine.h"
#include "engines/onnx/moonshine_streaming.h"
#include "engines/onnx/moonshine_streaming_files.h"
#include "engines/onnx/parakeet.h"
#include "engines/onnx/sense_voice.h"

namespace murmex::engines {

namespace {

// An ONNX model run by `Run`, which turns (model, samples, options) into the
// engine's text or its error.
template <typename Model, typename Run>
class OnnxEngine final : public SpeechEngine {
 public:
  OnnxEngine(std::string_view name, Model model, Run run) : name_(name), model_(std::move(model)), run_(run) {}

  std::string_view name() const override { return name_; }
  RunOutcome transcribe(std::span<const float> samples, const RunOptions& options) override {
    if (!model_) return {std::nullopt, "the model has been unloaded", std::nullopt};
    auto text = run_(*model_, samples, options);
    if (!text) return {std::nullopt, text.error().message(), std::nullopt};
    return {std::move(text).value(), std::nullopt, std::nullopt};
  }
  void unload() override { model_.reset(); }

 private:
  std::string_view name_;
  std::optional<Model> model_;
  Run run_;
};

template <typename Model, typename Run>
Result<std::unique_ptr<SpeechEngine>> onnx_engine(std::string_view name, EngineResult<Model> loaded, Run run) {
  if (!loaded) return Error{loaded.error().message()};
  return std::unique_ptr<SpeechEngine>(
      std::make_unique<OnnxEngine<Model, Run>>(name, std::move(loaded).value(), run));
}

EngineResult<std::string> text_of(EngineResult<TranscriptionResult> result) {
  if (!result) return std::move(result).error();
  return std::move(result).value().text;
}

Result<std::unique_ptr<SpeechEngine>> load_onnx(EngineType type, const std::filesystem::path& path) {
  switch (type) {
    case EngineType::Parakeet:
      return onnx_engine("Parakeet", load_parakeet(path), [](const ParakeetModel& m, auto samples, const RunOptions&) {
        return text_of(parakeet_transcribe_audio(m, samples));
      });
    case EngineType::Moonshine:
      return onnx_engine("Moonshine", load_moonshine(path),
                         [](const MoonshineModel& m, auto samples, const RunOptions& o) {
                           return moonshine_transcribe(m, samples, o.log_content);
                         });
    // The default precision variant (full precision) is the one in the folder.
    case EngineType::MoonshineStreaming:
      return onnx_engine("Moonshine streaming", load_moonshine_streaming(path),
                         [](const MoonshineStreamingModel& m, auto samples,
                            const RunOptions& o) -> EngineResult<std::string> {
                           auto ids = moonshine_streaming_transcribe(m, samples, o.log_content);
                           if (!ids) return std::move(ids).error();
                           return moonshine_streaming_text(m.tokens, *ids);
                         });
    case EngineType::SenseVoice:
      return onnx_engine("SenseVoice", load_sense_voice(path),
                         [](const SenseVoiceModel& m, auto samples, const RunOptions& o) {
                           return text_of(sense_voice_transcribe(m, samples, sense_voice_language(o.language), true));
                         });
    case EngineType::GigaAM:
      return onnx_engine("GigaAM", load_gigaam(path), [](const GigaAMModel& m, auto samples, const RunOptions&) {
        return text_of(gigaam_transcribe(m, samples));
      });
    case EngineType::Canary:
      return onnx_engine("Canary", load_canary(path), [](const CanaryModel& m, auto samples, const RunOptions& o) {
        return text_of(canary_transcribe(m, samples, canary_source_language(o.language), o.translate_to_english,
                                         o.log_content));
      });
    case EngineType::Cohere:
      return onnx_engine("Cohere", load_cohere(path), [](const CohereModel& m, auto samples, const RunOptions& o) {
        CohereOptions options;
        options.language = cohere_language(o.language);
        options.log_content = o.log_content;
        return text_of(cohere_transcribe(m, samples, options));
      });
    case EngineType::TranscribeCpp: break;
  }
  return Error{"not an ONNX engine"};
}

constexpr std::string_view kWhisperLoadFailure = "Failed to load whisper model {}: {}";

Result<std::unique_ptr<SpeechEngine>> load_native(const std::filesystem::path& path, const EngineOptions& options) {
  if (!options.library) {
    return Error{fmt::format(fmt::runtime(kWhisperLoadFailure), options.model_id, "the speech library is not available")};
  }
  NativeDevice device;
  if (options.choose_device) {
    auto chosen = options.choose_device(*options.library);
    if (!chosen) return std::move(chosen).take_error();
    device = *chosen;
  }
  native::LoadStep failed_at = native::LoadStep::Model;
  auto loaded = native::load_transcribe_model(options.library, path, device.backend_setting, device.gpu_device,
                                              &failed_at);
  if (!loaded) {
    const std::string_view templ =
        failed_at == native::LoadStep::Session ? "Failed to create session for whisper model {}: {}" : kWhisperLoadFailure;
    return Error{fmt::format(fmt::runtime(templ), options.model_id, loaded.error().display())};
  }
  return std::unique_ptr<SpeechEngine>(std::make_unique<native::NativeEngine>(std::move(loaded).value()));
}

// How each engine's load failure begins.
std::string_view load_failure_label(EngineType type) {
  switch (type) {
    case EngineType::TranscribeCpp: return "whisper";
    case EngineType::Parakeet: return "parakeet";
    case EngineType::Moonshine: return "moonshine";
    case EngineType::MoonshineStreaming: return "moonshine streaming";
    case EngineType::SenseVoice: return "SenseVoice";
    case EngineType::GigaAM: return "gigaam";
    case EngineType::Canary: return "canary";
    case EngineType::Cohere: return "cohere";
  }
  return "unknown";
}

}  // namespace

Result<std::unique_ptr<SpeechEngine>> create_engine(EngineType type, const std::filesystem::path& path,
                                                    const EngineOptions& options) {
  const auto failure = [&](std::string_view error) {
    return Error{fmt::format("Failed to load {} model {}: {}", load_failure_label(type), options.model_id, error)};
  };
  try {
    if (type == EngineType::TranscribeCpp) return load_native(path, options);
    auto loaded = load_onnx(type, path);
    if (!loaded) return failure(loaded.error());
    return loaded;
  } catch (...) {
    // A loader that throws fails this load; the caller stays usable.
    return failure(describe_current_exception());
  }
}

}  // namespace murmex::engines
