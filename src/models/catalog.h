// The compiled-in catalog of GGUF models on the model hub: its reader, the
// licence filter that decides which entries are offered, the offered models
// and their registry records, and the recommended ranks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/json_record.h"
#include "common/result.h"
#include "models/model_info.h"

namespace murmex::models {

inline constexpr std::string_view kCatalogOrg = "brisko-computer";
inline constexpr std::string_view kHubOrg = "brisko-computer";
inline constexpr std::string_view kDefaultModelRepoId = "brisko-computer/parakeet-unified-en-0.6b-gguf";

struct CatalogCaps {
  bool streaming = false;
  bool translate = false;
  bool lang_detect = false;
};

struct QuantFile {
  std::string filename{};
  std::string quant{};
  std::uint64_t size_bytes = 0;
};

struct CatalogModel {
  std::string id{};
  std::string name{};
  std::string description{};
  std::optional<std::string> architecture{};
  std::vector<std::string> languages{};
  CatalogCaps capabilities{};
  std::optional<float> speed_score{};
  std::optional<float> accuracy_score{};
  std::vector<QuantFile> files{};
  std::optional<std::string> default_quant{};
  std::optional<std::uint32_t> recommended_rank{};
  bool recommended = false;
  std::optional<std::string> base_model{};
  std::string license{};
  std::string revision{};
};

struct OfferedModel {
  HuggingFaceSource source{};
  std::string id{};
  std::string name{};
  std::string description{};
  std::vector<QuantFile> files{};
  std::vector<std::string> languages{};
  CatalogCaps capabilities{};
  std::optional<std::string> default_quant{};
  std::optional<std::uint32_t> recommended_rank{};
  float speed_score = 0;
  float accuracy_score = 0;
  bool recommended = false;
  EngineType engine_type = EngineType::TranscribeCpp;
};

// Field tables of the catalog's records (read-only: unknown keys are skipped).
const json::RecordSpec& json_fields(const CatalogCaps*);
const json::RecordSpec& json_fields(const QuantFile*);
const json::RecordSpec& json_fields(const CatalogModel*);

// The compiled-in catalog text, byte for byte.
std::string_view catalog_text();

// Reads a catalog text. The error describes the fault with its line and column.
Result<std::vector<CatalogModel>> parse_catalog(std::string_view text);

// The parsed compiled-in catalog, built once on first use; a fault stops the
// program ("bundled catalog.json is valid JSON matching the catalog schema: ...").
const std::vector<CatalogModel>& catalog_models();

bool is_offered_license(std::string_view license, std::string_view repo_id);
std::string hub_repo_id(std::string_view id);

// The file an entry offers: the first whose quant equals the default quant,
// else the first file; none for an empty list.
const QuantFile* chosen_file(const std::vector<QuantFile>& files, const std::optional<std::string>& default_quant);

OfferedModel to_offered_model(const CatalogModel& entry);
ModelInfo offered_model_info(const OfferedModel& offered);

// Built once on first use from the compiled-in catalog.
const std::vector<OfferedModel>& offered_models();
const std::unordered_map<std::string, std::uint32_t>& recommended_rank_by_id();

// The same derivations over any parsed catalog (for tests of other catalogs).
std::vector<OfferedModel> offered_models_of(const std::vector<CatalogModel>& catalog);
std::unordered_map<std::string, std::uint32_t> rank_map_of(const std::vector<OfferedModel>& offered);

}  // namespace murmex::models
