#include "models/model_info.h"

#include <algorithm>

#include <fmt/core.h>

#include "common/json_text.h"
#include "common/number_format.h"
#include "platform/events.h"

namespace murmex::models {

std::string_view engine_type_name(EngineType type) {
  switch (type) {
    case EngineType::TranscribeCpp: return "TranscribeCpp";
    case EngineType::Parakeet: return "Parakeet";
    case EngineType::Moonshine: return "Moonshine";
    case EngineType::MoonshineStreaming: return "MoonshineStreaming";
    case EngineType::SenseVoice: return "SenseVoice";
    case EngineType::GigaAM: return "GigaAM";
    case EngineType::Canary: return "Canary";
    case EngineType::Cohere: return "Cohere";
  }
  return "TranscribeCpp";
}

double download_percentage(std::uint64_t downloaded, std::uint64_t total) {
  if (total == 0) return 0.0;
  return static_cast<double>(downloaded) / static_cast<double>(total) * 100.0;
}

DownloadProgress make_download_progress(std::string model_id, std::uint64_t downloaded, std::uint64_t total) {
  return DownloadProgress{std::move(model_id), downloaded, total, download_percentage(downloaded, total)};
}

std::vector<std::string> normalize_languages(std::vector<std::string> languages) {
  std::vector<std::string> out;
  out.reserve(languages.size());
  for (auto& code : languages) {
    if (code == "zh-Hans" || code == "zh-Hant") code = "zh";
    if (std::find(out.begin(), out.end(), code) == out.end()) out.push_back(std::move(code));
  }
  return out;
}

namespace {

void write_model_source(json::Sink& sink, const ModelSource& source) {
  if (const auto* url = std::get_if<UrlSource>(&source)) {
    sink.begin_object();
    sink.key("Url");
    sink.begin_object();
    sink.key("url");
    sink.string(url->url);
    sink.key("sha256");
    if (url->sha256) {
      sink.string(*url->sha256);
    } else {
      sink.null();
    }
    sink.end_object();
    sink.end_object();
  } else if (const auto* hub = std::get_if<HuggingFaceSource>(&source)) {
    sink.begin_object();
    sink.key("HuggingFace");
    sink.begin_object();
    sink.key("repo_id");
    sink.string(hub->repo_id);
    sink.key("revision");
    sink.string(hub->revision);
    sink.end_object();
    sink.end_object();
  } else {
    sink.string("Local");
  }
}

void write_model_info(json::Sink& sink, const ModelInfo& m) {
  auto boolean = [&](std::string_view key, bool value) {
    sink.key(key);
    sink.boolean(value);
  };
  auto string = [&](std::string_view key, std::string_view value) {
    sink.key(key);
    sink.string(value);
  };
  sink.begin_object();
  string("id", m.id);
  string("name", m.name);
  string("description", m.description);
  string("filename", m.filename);
  sink.key("source");
  write_model_source(sink, m.source);
  sink.key("size_mb");
  sink.unsigned_integer(m.size_mb);
  boolean("is_downloaded", m.is_downloaded);
  boolean("is_downloading", m.is_downloading);
  sink.key("partial_size");
  sink.unsigned_integer(m.partial_size);
  boolean("is_directory", m.is_directory);
  string("engine_type", engine_type_name(m.engine_type));
  sink.key("accuracy_score");
  sink.number(m.accuracy_score);
  sink.key("speed_score");
  sink.number(m.speed_score);
  boolean("supports_translation", m.supports_translation);
  boolean("is_recommended", m.is_recommended);
  sink.key("supported_languages");
  sink.begin_array();
  for (const auto& language : m.supported_languages) sink.string(language);
  sink.end_array();
  boolean("supports_language_selection", m.supports_language_selection);
  boolean("is_custom", m.is_custom);
  boolean("is_bundled", m.is_bundled);
  boolean("supports_streaming", m.supports_streaming);
  boolean("supports_language_detection", m.supports_language_detection);
  sink.end_object();
}

}  // namespace

std::string model_source_json(const ModelSource& source) {
  std::string out;
  json::TextSink sink(out);
  write_model_source(sink, source);
  return out;
}

void append_model_info_json(std::string& out, const ModelInfo& m) {
  json::TextSink sink(out);
  write_model_info(sink, m);
}

std::string model_info_json(const ModelInfo& model) {
  std::string out;
  append_model_info_json(out, model);
  return out;
}

std::string model_list_json(const std::vector<ModelInfo>& models, int indent) {
  std::string out;
  json::TextSink sink(out, indent);
  sink.begin_array();
  for (const auto& model : models) write_model_info(sink, model);
  sink.end_array();
  return out;
}

std::string download_progress_json(const DownloadProgress& p) {
  std::string out;
  json::ObjectWriter w(out);
  w.string("model_id", p.model_id);
  w.unsigned_integer("downloaded", p.downloaded);
  w.unsigned_integer("total", p.total);
  w.number("percentage", p.percentage);
  w.finish();
  return out;
}

namespace {

std::string debug_string(std::string_view text) {
  std::string out;
  json::append_json_string(out, text);
  return out;
}

std::string debug_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += debug_string(items[i]);
  }
  return out + "]";
}

}  // namespace

std::string model_source_debug(const ModelSource& source) {
  if (const auto* url = std::get_if<UrlSource>(&source)) {
    return fmt::format("Url {{ url: {}, sha256: {} }}", debug_string(url->url),
                       url->sha256 ? "Some(" + debug_string(*url->sha256) + ")" : std::string("None"));
  }
  if (const auto* hub = std::get_if<HuggingFaceSource>(&source)) {
    return fmt::format("HuggingFace {{ repo_id: {}, revision: {} }}", debug_string(hub->repo_id),
                       debug_string(hub->revision));
  }
  return "Local";
}

std::string model_info_debug(const ModelInfo& m) {
  return fmt::format(
      "ModelInfo {{ id: {}, name: {}, description: {}, filename: {}, source: {}, size_mb: {}, is_downloaded: {}, "
      "is_downloading: {}, partial_size: {}, is_directory: {}, engine_type: {}, accuracy_score: {}, speed_score: {}, "
      "supports_translation: {}, is_recommended: {}, supported_languages: {}, supports_language_selection: {}, "
      "is_custom: {}, is_bundled: {}, supports_streaming: {}, supports_language_detection: {} }}",
      debug_string(m.id), debug_string(m.name), debug_string(m.description), debug_string(m.filename),
      model_source_debug(m.source), m.size_mb, m.is_downloaded, m.is_downloading, m.partial_size, m.is_directory,
      engine_type_name(m.engine_type), format_float(m.accuracy_score), format_float(m.speed_score),
      m.supports_translation, m.is_recommended, debug_list(m.supported_languages), m.supports_language_selection,
      m.is_custom, m.is_bundled, m.supports_streaming, m.supports_language_detection);
}

Status emit_download_progress(platform::EventSink& events, std::string_view event, const DownloadProgress& progress) {
  return events.emit_all(event, download_progress_json(progress));
}

}  // namespace murmex::models
