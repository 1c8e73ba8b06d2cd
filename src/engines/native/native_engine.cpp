#include "engines/native/native_engine.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "common/log.h"
#include "engines/engine_language.h"
#include "engines/native/log_targets.h"
#include "engines/native/native_live_stream.h"
#include "engines/native/native_run.h"

namespace murmex::engines::native {

namespace {

std::string quoted_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) out += fmt::format("{}\"{}\"", i ? ", " : "", items[i]);
  return out + "]";
}

}  // namespace

RunOutcome NativeEngine::transcribe(std::span<const float> samples, const RunOptions& options) {
  TranscribeCppSession& session = *loaded_.session;
  // What the model reports now, read for every run.
  const ModelCapabilities caps = read_model_capabilities(session.model());
  const bool is_whisper = whisper_output();
  if (log::enabled(log::Level::Debug, kBridgeLogTarget)) {
    LOG_DEBUG(kBridgeLogTarget, "transcribe-cpp model '{}' on '{}': initial_prompt={}, translate={}, languages={}",
              options.model_label, session.model().backend_name(), session.model().supports(0),
              caps.supports_translate, quoted_list(caps.languages));
  }

  RunParams params;
  if (is_whisper && !options.custom_words.empty())
    params.whisper = WhisperRunOptions{fmt::format("{}", fmt::join(options.custom_words, ", "))};
  const LanguageOptions language = transcribe_cpp_language_options(options.translate_to_english, options.language,
                                                                   caps.languages, caps.supports_translate);
  params.language = language.language;
  params.target_language = language.target_language;
  params.task = language.task;
  LOG_DEBUG(kBridgeLogTarget, "transcribe-cpp run: task={}, language={}, initial_prompt={}",
            language.task == Task::Translate ? "Translate" : "Transcribe",
            language.language ? fmt::format("Some(\"{}\")", *language.language) : std::string("None"),
            params.whisper.has_value());
  auto run = run_batch(session, samples, params);
  if (run) return {std::move(run->full_text), std::nullopt, std::nullopt};
  if (run.error().kind() == TranscribeCppErrorKind::Crashed) return {std::nullopt, std::nullopt, run.error().message()};
  return {std::nullopt, run.error().display(), std::nullopt};
}

StreamBegin NativeEngine::begin_stream(const StreamOptions& options) {
  if (!loaded_.session) return {nullptr, "the model is unloaded"};
  return begin_live_stream(*loaded_.session, options);
}

bool NativeEngine::whisper_output() const {
  return loaded_.model && loaded_.model->architecture() == "whisper";
}

std::optional<std::string> NativeEngine::bound_backend() const {
  if (!loaded_.model) return std::nullopt;
  return loaded_.model->backend_name();
}

void NativeEngine::unload() {
  // The session first: it holds a share of the model, which the last share frees.
  loaded_.session.reset();
  loaded_.model.reset();
}

}  // namespace murmex::engines::native
