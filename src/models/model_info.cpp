#include "models/model_info.h"

#include <algorithm>

#include <fmt/core.h>

#include "common/json_record.h"
#include "common/json_text.h"
#include "common/number_format.h"
#include "platform/events.h"

namespace murmex::models {

std::string_view engine_type_name(EngineType type) { return json::enum_name(type); }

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

constexpr json::FieldSpec kUrlSourceFields[] = {
    json::field<&UrlSource::url>("url", json::required),
    json::field<&UrlSource::sha256>("sha256", json::required),
};
constexpr json::RecordSpec kUrlSource{"Url", kUrlSourceFields, json::UnknownKeys::Refuse, json::Forms::ObjectOnly};

constexpr json::FieldSpec kHuggingFaceSourceFields[] = {
    json::field<&HuggingFaceSource::repo_id>("repo_id", json::required),
    json::field<&HuggingFaceSource::revision>("revision", json::required),
};
constexpr json::RecordSpec kHuggingFaceSource{"HuggingFace", kHuggingFaceSourceFields, json::UnknownKeys::Refuse,
                                              json::Forms::ObjectOnly};

// In the order of the enumeration.
constexpr std::string_view kEngineTypeNames[] = {"TranscribeCpp", "Parakeet", "Moonshine", "MoonshineStreaming",
                                                 "SenseVoice",    "GigaAM",   "Canary",    "Cohere"};
constexpr json::EnumSpec kEngineType =
    json::EnumSpec{kEngineTypeNames}.of_type("EngineType", "The engine that runs a model.");

// The names of the source variants, in declared order.
constexpr std::string_view kSourceNames[] = {"Url", "HuggingFace", "Local"};

// The scores are null when not finite, as the model list has always been
// written; any number reads back.
struct Score {
  static bool read(json::Reader& reader, float& out) { return json::F32::read(reader, out); }
  static void write(json::Sink& sink, float value) { sink.number(value); }
};

constexpr json::FieldSpec kModelInfoFields[] = {
    json::field<&ModelInfo::id>("id", json::required),
    json::field<&ModelInfo::name>("name", json::required),
    json::field<&ModelInfo::description>("description", json::required),
    json::field<&ModelInfo::filename>("filename", json::required),
    json::field<&ModelInfo::source>("source", json::required),
    json::field<&ModelInfo::size_mb>("size_mb", json::required),
    json::field<&ModelInfo::is_downloaded>("is_downloaded", json::required),
    json::field<&ModelInfo::is_downloading>("is_downloading", json::required),
    json::field<&ModelInfo::partial_size>("partial_size", json::required),
    json::field<&ModelInfo::is_directory>("is_directory", json::required),
    json::field<&ModelInfo::engine_type>("engine_type", json::required),
    json::field<&ModelInfo::accuracy_score, Score>("accuracy_score", json::required),
    json::field<&ModelInfo::speed_score, Score>("speed_score", json::required),
    json::field<&ModelInfo::supports_translation>("supports_translation", json::required),
    json::field<&ModelInfo::is_recommended>("is_recommended", json::required),
    json::field<&ModelInfo::supported_languages>("supported_languages", json::required),
    json::field<&ModelInfo::supports_language_selection>("supports_language_selection", json::required),
    json::field<&ModelInfo::is_custom>("is_custom", json::required),
    json::field<&ModelInfo::is_bundled>("is_bundled", json::required),
    json::field<&ModelInfo::supports_streaming>("supports_streaming", json::required),
    json::field<&ModelInfo::supports_language_detection>("supports_language_detection", json::required),
};
constexpr json::RecordSpec kModelInfo{.name = "ModelInfo", .fields = kModelInfoFields,
                                      .doc = "One speech model as the pages see it, with its download state."};

}  // namespace

const json::RecordSpec& json_fields(const ModelInfo*) { return kModelInfo; }
const json::RecordSpec& json_fields(const UrlSource*) { return kUrlSource; }
const json::RecordSpec& json_fields(const HuggingFaceSource*) { return kHuggingFaceSource; }
ModelSourceCodec json_codec(ModelSource*) { return {}; }

json::TypeDescription ModelSourceCodec::describe(json::TypeRegistry& types) {
  return json::describe_named_type(types, "ModelSource", [](json::TypeRegistry& registry) {
    return json::enum_type("ModelSource", "Where a model's files come from.", {})
        .variant_with(std::string(kSourceNames[0]), json::describe_record(kUrlSource, registry).fields)
        .variant_with(std::string(kSourceNames[1]), json::describe_record(kHuggingFaceSource, registry).fields)
        .variant(std::string(kSourceNames[2]));
  });
}

// A variant with data as the single key of an object; the one without as its name.
void ModelSourceCodec::write(json::Sink& sink, const ModelSource& source) {
  if (const auto* url = std::get_if<UrlSource>(&source)) {
    sink.begin_object();
    sink.key(kSourceNames[0]);
    json::write(sink, *url);
    sink.end_object();
  } else if (const auto* hub = std::get_if<HuggingFaceSource>(&source)) {
    sink.begin_object();
    sink.key(kSourceNames[1]);
    json::write(sink, *hub);
    sink.end_object();
  } else {
    sink.string(kSourceNames[2]);
  }
}

bool ModelSourceCodec::read(json::Reader& reader, ModelSource& out) {
  const std::vector<std::string_view> names(std::begin(kSourceNames), std::end(kSourceNames));
  json::Kind kind;
  if (!reader.peek(kind)) return false;
  if (kind == json::Kind::String) {
    json::Scalar name;
    if (!reader.take(name)) return false;
    if (name.string != kSourceNames[2]) return reader.unknown_variant(name.string, names);
    out = LocalSource{};
    return true;
  }
  if (kind != json::Kind::Object) return reader.invalid_type("string or map");
  if (!reader.enter_object()) return false;
  std::string name;
  bool more = false;
  if (!reader.next_member(name, more)) return false;
  if (!more) return reader.invalid_value("map", "map with a single key");
  if (name == kSourceNames[0]) {
    UrlSource url;
    if (!json::RecordCodec<UrlSource>::read(reader, url)) return reader.in_field(kSourceNames[0]);
    out = std::move(url);
  } else if (name == kSourceNames[1]) {
    HuggingFaceSource hub;
    if (!json::RecordCodec<HuggingFaceSource>::read(reader, hub)) return reader.in_field(kSourceNames[1]);
    out = std::move(hub);
  } else {
    return reader.unknown_variant(name, names);
  }
  std::string extra;
  if (!reader.next_member(extra, more)) return false;
  if (more) return reader.invalid_value("map", "map with a single key");
  return true;
}

std::string model_list_json(const std::vector<ModelInfo>& models, int indent) {
  std::string out;
  json::TextSink sink(out, indent);
  json::CodecFor<std::vector<ModelInfo>>::write(sink, models);
  return out;
}

constexpr json::FieldSpec kDownloadProgressFields[] = {
    json::field<&DownloadProgress::model_id>("model_id"),
    json::field<&DownloadProgress::downloaded>("downloaded"),
    json::field<&DownloadProgress::total>("total"),
    json::field<&DownloadProgress::percentage>("percentage"),
};
constexpr json::RecordSpec kDownloadProgress{
    .name = "DownloadProgress", .fields = kDownloadProgressFields, .doc = "How far a model download is."};
const json::RecordSpec& json_fields(const DownloadProgress*) { return kDownloadProgress; }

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


}  // namespace murmex::models

namespace murmex::engines {
const json::EnumSpec& json_enum_names(EngineType) { return models::kEngineType; }
}  // namespace murmex::engines
