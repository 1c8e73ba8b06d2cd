// Batch transcription of a finished recording with the loaded engine, and
// the hand-back of a checked-out engine.
#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "common/log.h"
#include "common/thread.h"
#include "models/model_manager.h"
#include "settings/settings_service.h"
#include "text/transcript_cleanup.h"
#include "transcription/language.h"
#include "transcription/manager_impl.h"

namespace murmex::transcription {

void Impl::restore_engine(TranscriptionManager& self, std::unique_ptr<engines::SpeechEngine> engine,
                          const std::string& model_id) {
  bool current = false;
  {
    std::lock_guard lock(self.current_model_mutex_);
    current = self.current_model_ == model_id;
  }
  std::unique_ptr<engines::SpeechEngine> dropped;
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

Result<EngineText> TranscriptionManager::transcribe_uncleaned(std::vector<float> samples) {
  return transcribe_uncleaned(std::move(samples), settings::get_settings(app_));
}

Result<EngineText> TranscriptionManager::transcribe_uncleaned(std::vector<float> samples,
                                                              const settings::AppSettings& settings) {
  last_activity_ms_.store(Impl::wall_ms(app_));
  const auto start = app_.clock().now();
  LOG_DEBUG(kLogTarget, "Audio vector length: {}", samples.size());
  if (samples.empty()) {
    LOG_DEBUG(kLogTarget, "Empty audio vector");
    maybe_unload_immediately("empty audio", settings);
    return EngineText{};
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

  std::unique_ptr<engines::SpeechEngine> engine;
  {
    EngineLock slot = lock_engine();
    engine = std::move(slot.slot());
    if (!engine) {
      if (engine_checked_out_ || engine_holder_id_.load() != 0) return busy();
      return Error{"Model failed to load after auto-load attempt. Please check your model settings."};
    }
    engine_checked_out_ = true;
  }

  engines::RunOptions options;
  options.language = resolved;
  options.translate_to_english = settings.translate_to_english;
  options.log_content = settings.log_content;
  options.custom_words = settings.custom_words;
  options.model_label = settings.selected_model;
  const bool is_whisper = engine->whisper_output();

  engines::RunOutcome outcome;
  try {
    outcome = engine->transcribe(samples, options);
  } catch (...) {
    outcome.crash = describe_current_exception();
  }

  if (outcome.crash) {
    const std::string message = outcome.crash->empty() ? "unknown panic" : *outcome.crash;
    LOG_ERROR(kLogTarget, "Transcription engine panicked: {}. Model has been unloaded.", message);
    {
      std::lock_guard lock(current_model_mutex_);
      current_model_.reset();
    }
    Impl::emit_state(*this, models::ModelStateEvent{"unloaded", std::nullopt, std::nullopt,
                                                    fmt::format("Engine panicked: {}", message)});
    engine->unload();
    engine.reset();
    {
      EngineLock slot = lock_engine();
      engine_checked_out_ = false;
    }
    return make_error("Transcription engine panicked: {}. The model has been unloaded and will reload on next attempt.",
                      message);
  }

  const std::string engine_name(engine->name());
  Impl::restore_engine(*this, std::move(engine), model_id);
  if (outcome.error) return make_error("{} transcription failed: {}", engine_name, *outcome.error);

  EngineText result{std::move(*outcome.text), is_whisper && !settings.custom_words.empty()};

  const double elapsed = std::chrono::duration<double>(app_.clock().now() - start).count();
  const double audio_seconds = static_cast<double>(samples.size()) / 16000.0;
  const double speed = elapsed > 0 ? audio_seconds / elapsed : 0.0;
  LOG_INFO(kLogTarget, "Transcription completed in {:.2f}s for {:.2f}s of audio ({:.2f}x real-time){}", elapsed,
           audio_seconds, speed, settings.translate_to_english ? " (translated)" : "");
  if (!result.text.empty()) {
    LOG_INFO(kLogTarget, "Transcription result: {}", log::user_text(result.text, settings.log_content));
  } else {
    LOG_INFO(kLogTarget, "Transcription result is empty");
  }
  maybe_unload_immediately("transcription", settings);
  return result;
}

Result<std::string> TranscriptionManager::transcribe(std::vector<float> samples) {
  Result<EngineText> raw = transcribe_uncleaned(std::move(samples));
  if (!raw) return std::move(raw).take_error();
  return text::clean_transcript_text(std::move(raw->text), settings::get_settings(app_), raw->custom_words_in_prompt);
}

}  // namespace murmex::transcription
