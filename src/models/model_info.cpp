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

std::string model_source_json(const ModelSource& source) {
  std::string out;
  if (const auto* url = std::get_if<UrlSource>(&source)) {
    out += "{\"Url\":";
    json::ObjectWriter w(out);
    w.string("url", url->url);
    if (url->sha256) {
      w.string("sha256", *url->sha256);
    } else {
      w.null("sha256");
    }
    w.finish();
    out += '}';
  } else if (const auto* hub = std::get_if<HuggingFaceSource>(&source)) {
    out += "{\"HuggingFace\":";
    json::ObjectWriter w(out);
    w.string("repo_id", hub->repo_id);
    w.string("revision", hub->revision);
    w.finish();
    out += '}';
  } else {
    out += "\"Local\"";
  }
  return out;
}

void append_model_info_json(std::string& out, const ModelInfo& m) {
  json::ObjectWriter w(out);
  w.string("id", m.id);
  w.string("name", m.name);
  w.string("description", m.description);
  w.string("filename", m.filename);
  w.raw("source", model_source_json(m.source));
  w.unsigned_integer("size_mb", m.size_mb);
  w.boolean("is_downloaded", m.is_downloaded);
  w.boolean("is_downloading", m.is_downloading);
  w.unsigned_integer("partial_size", m.partial_size);
  w.boolean("is_directory", m.is_directory);
  w.string("engine_type", engine_type_name(m.engine_type));
  w.number_float("accuracy_score", m.accuracy_score);
  w.number_float("speed_score", m.speed_score);
  w.boolean("supports_translation", m.supports_translation);
  w.boolean("is_recommended", m.is_recommended);
  std::string& languages = w.key("supported_languages");
  languages += '[';
  for (std::size_t i = 0; i < m.supported_languages.size(); ++i) {
    if (i > 0) languages += ',';
    json::append_json_string(languages, m.supported_languages[i]);
  }
  languages += ']';
  w.boolean("supports_language_selection", m.supports_language_selection);
  w.boolean("is_custom", m.is_custom);
  w.boolean("is_bundled", m.is_bundled);
  w.boolean("supports_streaming", m.supports_streaming);
  w.boolean("supports_language_detection", m.supports_language_detection);
  w.finish();
}

std::string model_info_json(const ModelInfo& model) {
  std::string out;
  append_model_info_json(out, model);
  return out;
}

std::string model_list_json(const std::vector<ModelInfo>& models) {
  std::string out = "[";
  for (std::size_t i = 0; i < models.size(); ++i) {
    if (i > 0) out += ',';
    append_model_info_json(out, models[i]);
  }
  out += ']';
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
