#include "models/catalog.h"

#include "common/ascii.h"
#include "common/fatal.h"
#include "common/json_record.h"

namespace murmex::models {

std::string_view catalog_text();  // generated from data/catalog.json

namespace {

// The catalog's top level: only its models are read.
struct Catalog {
  std::vector<CatalogModel> models;
};

constexpr json::FieldSpec kCapsFields[] = {
    json::field<&CatalogCaps::streaming>("streaming", json::required),
    json::field<&CatalogCaps::translate>("translate", json::required),
    json::field<&CatalogCaps::lang_detect>("lang_detect", json::required),
};
constexpr json::RecordSpec kCaps{"CatalogCaps", kCapsFields, json::UnknownKeys::Ignore, json::Forms::ObjectOnly};

constexpr json::FieldSpec kQuantFileFields[] = {
    json::field<&QuantFile::filename>("filename", json::required),
    json::field<&QuantFile::quant>("quant", json::required),
    json::field<&QuantFile::size_bytes>("size_bytes", json::required),
};
constexpr json::RecordSpec kQuantFile{"QuantFile", kQuantFileFields, json::UnknownKeys::Ignore,
                                      json::Forms::ObjectOnly};

// The keys read, in declared order; every other key is skipped.
constexpr json::FieldSpec kCatalogModelFields[] = {
    json::field<&CatalogModel::id>("id", json::required),
    json::field<&CatalogModel::name>("name", json::required),
    json::field<&CatalogModel::description>("description", json::required),
    json::field<&CatalogModel::architecture>("architecture"),
    json::field<&CatalogModel::languages>("languages", json::required),
    json::field<&CatalogModel::capabilities>("capabilities", json::required),
    json::field<&CatalogModel::speed_score>("speed_score"),
    json::field<&CatalogModel::accuracy_score>("accuracy_score"),
    json::field<&CatalogModel::files>("files", json::required),
    json::field<&CatalogModel::default_quant>("default_quant"),
    json::field<&CatalogModel::recommended_rank>("recommended_rank"),
    json::field<&CatalogModel::recommended>("recommended"),
    json::field<&CatalogModel::base_model>("base_model"),
    json::field<&CatalogModel::license>("license", json::required),
    json::field<&CatalogModel::revision>("revision", json::required),
};
constexpr json::RecordSpec kCatalogModel{"CatalogModel", kCatalogModelFields, json::UnknownKeys::Ignore,
                                         json::Forms::ObjectOnly};

constexpr json::FieldSpec kCatalogFields[] = {
    json::field<&Catalog::models>("models", json::required),
};
constexpr json::RecordSpec kCatalog{"Catalog", kCatalogFields, json::UnknownKeys::Ignore, json::Forms::ObjectOnly};

const json::RecordSpec& json_fields(const Catalog*) { return kCatalog; }

}  // namespace

const json::RecordSpec& json_fields(const CatalogCaps*) { return kCaps; }
const json::RecordSpec& json_fields(const QuantFile*) { return kQuantFile; }
const json::RecordSpec& json_fields(const CatalogModel*) { return kCatalogModel; }

Result<std::vector<CatalogModel>> parse_catalog(std::string_view text) {
  auto catalog = json::read_text<Catalog>(text);
  if (!catalog) return std::move(catalog).take_error();
  return std::move(catalog->models);
}

const std::vector<CatalogModel>& catalog_models() {
  static const std::vector<CatalogModel> models = [] {
    auto parsed = parse_catalog(catalog_text());
    if (!parsed) fatal("bundled catalog.json is valid JSON matching the catalog schema: " + parsed.error());
    return std::move(*parsed);
  }();
  return models;
}

bool is_offered_license(std::string_view license, std::string_view repo_id) {
  const std::string folded = ascii::to_lower(ascii::trim(license));
  if (folded == "mit" || folded == "cc-by-4.0" || folded == "apache-2.0") return true;
  return folded == "nvidia-open-model-license" && repo_id == kDefaultModelRepoId;
}

std::string hub_repo_id(std::string_view id) {
  auto slash = id.find('/');
  if (slash != std::string_view::npos && id.substr(0, slash) == kCatalogOrg) {
    return std::string(kHubOrg) + "/" + std::string(id.substr(slash + 1));
  }
  return std::string(id);
}

const QuantFile* chosen_file(const std::vector<QuantFile>& files, const std::optional<std::string>& default_quant) {
  if (files.empty()) return nullptr;
  if (default_quant) {
    for (const auto& file : files) {
      if (file.quant == *default_quant) return &file;
    }
  }
  return &files.front();
}

OfferedModel to_offered_model(const CatalogModel& entry) {
  OfferedModel offered;
  const QuantFile* file = chosen_file(entry.files, entry.default_quant);
  offered.id = entry.id + "/" + (file != nullptr ? file->filename : std::string());
  offered.source = HuggingFaceSource{hub_repo_id(entry.id), entry.revision};
  offered.name = entry.name;
  offered.description = entry.description;
  offered.files = entry.files;
  offered.languages = entry.languages;
  offered.capabilities = entry.capabilities;
  offered.default_quant = entry.default_quant;
  offered.recommended_rank = entry.recommended_rank;
  offered.speed_score = entry.speed_score ? *entry.speed_score / 100.0f : 0.0f;
  offered.accuracy_score = entry.accuracy_score ? *entry.accuracy_score / 100.0f : 0.0f;
  offered.recommended = entry.recommended;
  return offered;
}

ModelInfo offered_model_info(const OfferedModel& offered) {
  ModelInfo m;
  const QuantFile* file = chosen_file(offered.files, offered.default_quant);
  m.id = offered.id;
  m.name = offered.name;
  m.description = offered.description;
  m.filename = file != nullptr ? file->filename : std::string();
  m.source = offered.source;
  m.size_mb = file != nullptr ? file->size_bytes / 1048576 : 0;
  m.engine_type = EngineType::TranscribeCpp;
  m.accuracy_score = offered.accuracy_score;
  m.speed_score = offered.speed_score;
  m.supports_translation = offered.capabilities.translate;
  m.is_recommended = offered.recommended;
  m.supported_languages = normalize_languages(offered.languages);
  m.supports_language_selection = m.supported_languages.size() >= 2;
  m.supports_streaming = offered.capabilities.streaming;
  m.supports_language_detection = offered.capabilities.lang_detect;
  return m;
}

std::vector<OfferedModel> offered_models_of(const std::vector<CatalogModel>& catalog) {
  std::vector<OfferedModel> out;
  for (const auto& entry : catalog) {
    if (is_offered_license(entry.license, entry.id)) out.push_back(to_offered_model(entry));
  }
  return out;
}

std::unordered_map<std::string, std::uint32_t> rank_map_of(const std::vector<OfferedModel>& offered) {
  std::unordered_map<std::string, std::uint32_t> ranks;
  for (const auto& model : offered) {
    if (model.recommended_rank) ranks.insert_or_assign(model.id, *model.recommended_rank);
  }
  return ranks;
}

const std::vector<OfferedModel>& offered_models() {
  static const std::vector<OfferedModel> offered = offered_models_of(catalog_models());
  return offered;
}

const std::unordered_map<std::string, std::uint32_t>& recommended_rank_by_id() {
  static const std::unordered_map<std::string, std::uint32_t> ranks = rank_map_of(offered_models());
  return ranks;
}

}  // namespace murmex::models
