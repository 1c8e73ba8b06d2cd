#include "engines/native/native_live_stream.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "common/log.h"
#include "engines/engine_language.h"
#include "engines/native/log_targets.h"

namespace murmex::engines::native {
namespace {

class NativeLiveStream final : public LiveStream {
 public:
  NativeLiveStream(TranscribeCppSession& session, TranscribeCppStream stream)
      : session_(session), stream_(std::move(stream)) {}

  Result<StreamProgress> feed(std::span<const float> samples) override {
    return progress(stream_feed(session_, samples));
  }
  StreamText text() override {
    StreamTexts texts = stream_get_text(session_);
    return {std::move(texts.committed), std::move(texts.tentative)};
  }
  Result<StreamProgress> finish() override { return progress(stream_finalize(stream_)); }
  void cancel() override { stream_reset(stream_); }

 private:
  static Result<StreamProgress> progress(const NativeResult<StreamUpdate>& update) {
    if (!update) return Error{update.error().display()};
    return StreamProgress{update->input_received_ms, update->committed_audio_ms, update->buffered_ms, update->revision,
                          update->text_changed()};
  }

  TranscribeCppSession& session_;
  TranscribeCppStream stream_;  // dropped first: it resets the library's stream
};

const char* latency_name(LatencyPreference latency) {
  switch (latency) {
    case LatencyPreference::Fast: return "Fast";
    case LatencyPreference::Balanced: return "Balanced";
    case LatencyPreference::Accurate: break;
  }
  return "Accurate";
}

}  // namespace

StreamExtension stream_geometry(LatencyPreference latency) {
  StreamExtension extension;
  if (latency == LatencyPreference::Fast) extension.variant = StreamExtension::ParakeetBuffered{std::nullopt, 560, 0};
  if (latency == LatencyPreference::Balanced)
    extension.variant = StreamExtension::ParakeetBuffered{std::nullopt, 560, 240};
  return extension;
}

StreamBegin begin_live_stream(TranscribeCppSession& session, const StreamOptions& options) {
  const std::string_view target = options.log_target.empty() ? kBridgeLogTarget : options.log_target;
  const TranscribeCppModel& model = session.model();
  // What the model reports now, read for every stream.
  const ModelCapabilities caps = read_model_capabilities(model);
  LOG_INFO(target,
           "Live preview: model '{}' arch='{}' variant='{}' supports_streaming={} supports_translate={} languages={}",
           options.model_label, model.architecture(), model.variant(), caps.supports_streaming, caps.supports_translate,
           fmt::format("{}", caps.languages));
  if (!caps.supports_streaming) return {};

  const LanguageOptions language = transcribe_cpp_language_options(options.translate_to_english, options.language,
                                                                   caps.languages, caps.supports_translate);
  RunParams params;  // never an initial prompt in a stream
  params.language = language.language;
  params.target_language = language.target_language;
  params.task = language.task;

  StreamExtension extension;
  if (options.latency != LatencyPreference::Accurate &&
      model.accepts_ext_kind(TRANSCRIBE_EXT_QUERY_VERSION, TRANSCRIBE_EXT_PARAKEET_BUFFERED)) {
    extension = stream_geometry(options.latency);
    // A trial begin, let go at once: a model that refuses the window streams with its own.
    if (!stream_begin(session, params, extension).ok()) {
      LOG_WARN(target, "Live preview: stream geometry for {} rejected; using model defaults",
               latency_name(options.latency));
      extension.variant = std::monostate{};
    }
  }
  auto begun = stream_begin(session, params, extension);
  if (!begun) return {nullptr, begun.error().display()};
  return {std::make_unique<NativeLiveStream>(session, std::move(begun).value()), std::nullopt};
}

}  // namespace murmex::engines::native
