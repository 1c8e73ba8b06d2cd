// Batch transcription of a finished recording with the loaded engine, and
// the hand-back of a checked-out engine.
#include <chrono>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "common/log.h"
#include "common/thread.h"
#include "engines/native/native_run.h"
#include "models/model_manager.h"
#include "settings/settings_service.h"
#include "text/transcript_cleanup.h"
#include "transcription/language.h"
#include "transcription/loaded_engine.h"
#include "transcription/manager_impl.h"

namespace murmex::transcription {

namespace native = engines::native;

std::string_view engine_display_name(const LoadedEngine& engine) {
  static constexpr std::string_view kNames[] = {"transcribe-cpp", "Parakeet", "Moonshine", "Moonshine streaming",
                                                "SenseVoice",     "GigaAM",   "Canary",    "Cohere"};
  return kNames[engine.engine.index()];
}

namespace {

// A crash inside an engine: an exception out of it, or a fault the speech
// library's bridge contained. Carries the crash text.
struct EngineCrash {
  std::string message;
};

struct RunOutcome {
  std::optional<std::string> text;
  std::optional<std::string> engine_error;  // the display text
  std::optional<EngineCrash> crash;
};

template <typename T>
RunOutcome from_engine(engines::EngineResult<T> result, std::string (*text_of)(T&&)) {
  if (!result) return {std::nullopt, result.error().message(), std::nullopt};
  return {text_of(std::move(result).value()), std::nullopt, std::nullopt};
}

std::string result_text(engines::TranscriptionResult&& result) { return std::move(result.text); }

struct RunInputs {
  const settings::AppSettings& settings;
  const std::string& resolved_language;
  bool is_whisper = false;
  std::vector<std::string> model_languages;
  bool model_translates = false;
};

RunOutcome run_transcribe_cpp(const TranscribeCppEngine& engine, std::span<const float> samples,
                              const RunInputs& in) {
  native::RunParams params;
  if (in.is_whisper && !in.settings.custom_words.empty())
    params.whisper = native::WhisperRunOptions{fmt::format("{}", fmt::join(in.settings.custom_words, ", "))};
  const LanguageOptions options = transcribe_cpp_language_options(
      in.settings.translate_to_english, in.resolved_language, in.model_languages, in.model_translates);
  params.language = options.language;
  params.target_language = options.target_language;
  params.task = options.task;
  LOG_DEBUG(kLogTarget, "transcribe-cpp run: task={}, language={}, initial_prompt={}",
            options.task == native::Task::Translate ? "Translate" : "Transcribe",
            options.language ? fmt::format("Some(\"{}\")", *options.language) : std::string("None"),
            params.whisper.has_value());
  auto run = native::run_batch(*engine.session, samples, params);
  if (run) return {std::move(run->full_text), std::nullopt, std::nullopt};
  if (run.error().kind() == native::TranscribeCppErrorKind::Crashed)
    return {std::nullopt, std::nullopt, EngineCrash{run.error().message()}};
  return {std::nullopt, run.error().display(), std::nullopt};
}

RunOutcome run_engine(LoadedEngine& engine, std::span<const float> samples, const RunInputs& in) {
  return std::visit(
      [&](auto& model) -> RunOutcome {
        using M = std::decay_t<decltype(model)>;
        if constexpr (std::is_same_v<M, TranscribeCppEngine>) {
          return run_transcribe_cpp(model, samples, in);
        } else if constexpr (std::is_same_v<M, engines::ParakeetModel>) {
          return from_engine(engines::parakeet_transcribe_audio(model, samples), &result_text);
        } else if constexpr (std::is_same_v<M, engines::MoonshineModel>) {
          auto text = engines::moonshine_transcribe(model, samples, in.settings.log_content);
          if (!text) return {std::nullopt, text.error().message(), std::nullopt};
          return {std::move(text).value(), std::nullopt, std::nullopt};
        } else if constexpr (std::is_same_v<M, engines::MoonshineStreamingModel>) {
          auto ids = engines::moonshine_streaming_transcribe(model, samples, in.settings.log_content);
          if (!ids) return {std::nullopt, ids.error().message(), std::nullopt};
          return {engines::moonshine_streaming_text(model.tokens, *ids), std::nullopt, std::nullopt};
        } else if constexpr (std::is_same_v<M, engines::SenseVoiceModel>) {
          return from_engine(
              engines::sense_voice_transcribe(model, samples, sense_voice_language(in.resolved_language), true),
              &result_text);
        } else if constexpr (std::is_same_v<M, engines::GigaAMModel>) {
          return from_engine(engines::gigaam_transcribe(model, samples), &result_text);
        } else if constexpr (std::is_same_v<M, engines::CanaryModel>) {
          return from_engine(engines::canary_transcribe(model, samples, canary_source_language(in.resolved_language),
                                                        in.settings.translate_to_english, in.settings.log_content),
                             &result_text);
        } else {
          engines::CohereOptions options;
          options.language = cohere_language(in.resolved_language);
          options.log_content = in.settings.log_content;
          return from_engine(engines::cohere_transcribe(model, samples, options), &result_text);
        }
      },
      engine.engine);
}

std::string quoted_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) out += fmt::format("{}\"{}\"", i ? ", " : "", items[i]);
  return out + "]";
}

}  // namespace

void Impl::restore_engine(TranscriptionManager& self, std::unique_ptr<LoadedEngine> engine,
                          const std::string& model_id) {
  bool current = false;
  {
    std::lock_guard lock(self.current_model_mutex_);
    current = self.current_model_ == model_id;
  }
  std::unique_ptr<LoadedEngine> dropped;
  if (current) {
    EngineLock slot = self.lock_engine();
    // The same model loaded again meanwhile: the returning engine replaces it.
    dropped = std::exchange(slot.slot(), std::move(engine));
    self.engine_checked_out_ = false;
  } else {
    LOG_INFO(kLogTarget, "Model changed/unloaded during transcription; dropping stale engine (was '{}')", model_id);
    dropped = std::move(engine);
    EngineLock slot = self.lock_engine();
    self.engine_checked_out_ = false;
  }
  dropped.reset();
}

Result<std::string> TranscriptionManager::transcribe(std::vector<float> samples) {
  last_activity_ms_.store(Impl::wall_ms(app_));
  const auto start = app_.clock().now();
  LOG_DEBUG(kLogTarget, "Audio vector length: {}", samples.size());
  if (samples.empty()) {
    LOG_DEBUG(kLogTarget, "Empty audio vector");
    maybe_unload_immediately("empty audio");
    return std::string();
  }

  // A second transcription while the engine is out gets told so, instead of
  // being told that no model is loaded.
  const auto busy = [] { return Error{"The model is busy with another transcription. Please try again in a moment."}; };
  {
    std::unique_lock loading(loading_mutex_);
    loading_cv_.wait(loading, [&] { return !is_loading_; });
    EngineLock slot = lock_engine();
    if (!slot.has_engine()) {
      if (engine_checked_out_ || engine_holder_id_.load() != 0) return busy();
      return Error{"Model is not loaded for transcription."};
    }
  }

  const settings::AppSettings settings = settings::get_settings(app_);
  const std::string model_id = current_model_id().value_or(settings.selected_model);
  std::string resolved = settings.selected_language;
  if (auto info = model_manager_->lookup_model_info(model_id)) {
    resolved = resolve_language_for_model(settings.selected_language, info->supported_languages,
                                          info->supports_language_detection);
    if (resolved != settings.selected_language) {
      LOG_DEBUG(kLogTarget, "Language intent '{}' resolved to '{}' for model '{}'", settings.selected_language,
                resolved, model_id);
    }
  }

  std::unique_ptr<LoadedEngine> engine;
  {
    EngineLock slot = lock_engine();
    engine = std::move(slot.slot());
    if (!engine) {
      if (engine_checked_out_ || engine_holder_id_.load() != 0) return busy();
      return Error{"Model failed to load after auto-load attempt. Please check your model settings."};
    }
    engine_checked_out_ = true;
  }

  RunInputs inputs{settings, resolved, false, {}, false};
  if (const auto* cpp = std::get_if<TranscribeCppEngine>(&engine->engine)) {
    const native::ModelCapabilities caps = native::read_model_capabilities(cpp->model());
    inputs.model_languages = caps.languages;
    inputs.model_translates = caps.supports_translate;
    const bool prompt_capable = cpp->model().supports(0);
    inputs.is_whisper = cpp->model().architecture() == "whisper";
    if (log::enabled(log::Level::Debug, kLogTarget)) {
      LOG_DEBUG(kLogTarget, "transcribe-cpp model '{}' on '{}': initial_prompt={}, translate={}, languages={}",
                settings.selected_model, cpp->model().backend_name(), prompt_capable, caps.supports_translate,
                quoted_list(caps.languages));
    }
  }

  RunOutcome outcome;
  try {
    outcome = run_engine(*engine, samples, inputs);
  } catch (...) {
    outcome.crash = EngineCrash{describe_current_exception()};
  }

  if (outcome.crash) {
    const std::string message = outcome.crash->message.empty() ? "unknown panic" : outcome.crash->message;
    LOG_ERROR(kLogTarget, "Transcription engine panicked: {}. Model has been unloaded.", message);
    {
      std::lock_guard lock(current_model_mutex_);
      current_model_.reset();
    }
    Impl::emit_state(*this, models::ModelStateEvent{"unloaded", std::nullopt, std::nullopt,
                                                    fmt::format("Engine panicked: {}", message)});
    engine.reset();
    {
      EngineLock slot = lock_engine();
      engine_checked_out_ = false;
    }
    return make_error("Transcription engine panicked: {}. The model has been unloaded and will reload on next attempt.",
                      message);
  }

  const std::string engine_name(engine_display_name(*engine));
  Impl::restore_engine(*this, std::move(engine), model_id);
  if (outcome.engine_error) return make_error("{} transcription failed: {}", engine_name, *outcome.engine_error);

  std::string cleaned = text::clean_transcript_text(std::move(*outcome.text), settings, inputs.is_whisper);

  const double elapsed = std::chrono::duration<double>(app_.clock().now() - start).count();
  const double audio_seconds = static_cast<double>(samples.size()) / 16000.0;
  const double speed = elapsed > 0 ? audio_seconds / elapsed : 0.0;
  LOG_INFO(kLogTarget, "Transcription completed in {:.2f}s for {:.2f}s of audio ({:.2f}x real-time){}", elapsed,
           audio_seconds, speed, settings.translate_to_english ? " (translated)" : "");
  if (!cleaned.empty()) {
    LOG_INFO(kLogTarget, "Transcription result: {}", log::user_text(cleaned, settings.log_content));
  } else {
    LOG_INFO(kLogTarget, "Transcription result is empty");
  }
  maybe_unload_immediately("transcription");
  return cleaned;
}

}  // namespace murmex::transcription
