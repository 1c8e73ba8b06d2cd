// The records every speech model is described by: where it comes from, which
// engine runs it, its capabilities and its download state, with the JSON form
// the pages receive, the progress payload of downloads and the clean-up of
// language lists.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/json_type.h"
#include "common/result.h"
#include "engines/engine_type.h"
#include "platform/events.h"

namespace murmex::json {
class Reader;
class Sink;
struct RecordSpec;
struct EnumSpec;
}  // namespace murmex::json

namespace murmex::engines {
// The JSON names of the engine types (defined with the model records, which carry them).
const json::EnumSpec& json_enum_names(EngineType);
}  // namespace murmex::engines

namespace murmex::models {

using engines::EngineType;

std::string_view engine_type_name(EngineType type);

struct UrlSource {
  std::string url{};
  std::optional<std::string> sha256{};
  bool operator==(const UrlSource&) const = default;
};
struct HuggingFaceSource {
  std::string repo_id{};
  std::string revision{};
  bool operator==(const HuggingFaceSource&) const = default;
};
struct LocalSource {
  bool operator==(const LocalSource&) const = default;
};
// Where a model comes from; the variants in their declared order.
using ModelSource = std::variant<UrlSource, HuggingFaceSource, LocalSource>;

struct ModelInfo {
  std::string id{};
  std::string name{};
  std::string description{};
  std::string filename{};
  ModelSource source{LocalSource{}};
  std::uint64_t size_mb = 0;
  bool is_downloaded = false;
  bool is_downloading = false;
  std::uint64_t partial_size = 0;
  bool is_directory = false;
  EngineType engine_type = EngineType::TranscribeCpp;
  float accuracy_score = 0;
  float speed_score = 0;
  bool supports_translation = false;
  bool is_recommended = false;
  std::vector<std::string> supported_languages{};
  bool supports_language_selection = false;
  bool is_custom = false;
  bool is_bundled = false;
  bool supports_streaming = false;
  bool supports_language_detection = false;

  bool operator==(const ModelInfo&) const = default;
};

// One progress report of a model download.
struct DownloadProgress {
  static constexpr platform::EventName kEvent = platform::PageEvents::kModelDownloadProgress;
  std::string model_id{};
  std::uint64_t downloaded = 0;
  std::uint64_t total = 0;
  double percentage = 0;
};

// downloaded / total * 100 as 64-bit floats, not clamped; 0 when total is 0.
double download_percentage(std::uint64_t downloaded, std::uint64_t total);
DownloadProgress make_download_progress(std::string model_id, std::uint64_t downloaded, std::uint64_t total);

// "zh-Hans" and "zh-Hant" become "zh"; later duplicates are dropped; order stays.
std::vector<std::string> normalize_languages(std::vector<std::string> languages);

// The JSON forms the pages receive, through the records' field tables
// (common/json_record.h): keys in declaration order, every key present.
// An engine type travels as its name; a source as {"Url": {...}},
// {"HuggingFace": {...}} or "Local".
const json::RecordSpec& json_fields(const ModelInfo*);
const json::RecordSpec& json_fields(const UrlSource*);
const json::RecordSpec& json_fields(const HuggingFaceSource*);
struct ModelSourceCodec {
  static bool read(json::Reader& reader, ModelSource& out);
  static void write(json::Sink& sink, const ModelSource& source);
  // The pages' type: a variant per source, the ones with data as the records read.
  static json::TypeDescription describe(json::TypeRegistry& types);
};
ModelSourceCodec json_codec(ModelSource*);

// The list compact, or pretty with `indent` spaces per level ("[]" when empty).
std::string model_list_json(const std::vector<ModelInfo>& models, int indent = -1);
const json::RecordSpec& json_fields(const DownloadProgress*);

// The record name and its fields in declared order, for log lines.
std::string model_source_debug(const ModelSource& source);
std::string model_info_debug(const ModelInfo& model);



}  // namespace murmex::models
