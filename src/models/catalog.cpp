#include "models/catalog.h"

#include <array>
#include <bitset>

#include "common/fatal.h"
#include "common/json_errors.h"
#include "models/record_reader.h"

namespace murmex::models {

std::string_view catalog_text();  // generated from data/catalog.json

namespace {

using strict_json::Reader;

Status read_optional_string(Reader& r, std::optional<std::string>& out) {
  if (r.next_is_null()) {
    out.reset();
    return {};
  }
  auto s = r.read_string();
  if (!s) return std::move(s).take_error();
  out = std::move(*s);
  return {};
}

Status read_string_list(Reader& r, std::vector<std::string>& out) {
  if (auto s = r.begin_array("a sequence"); !s) return s;
  out.clear();
  while (true) {
    auto more = r.has_element();
    if (!more) return std::move(more).take_error();
    if (!*more) return {};
    auto text = r.read_string();
    if (!text) return std::move(text).take_error();
    out.push_back(std::move(*text));
  }
}

Status read_caps(Reader& r, CatalogCaps& out) {
  static constexpr std::array<std::string_view, 3> kKeys = {"streaming", "translate", "lang_detect"};
  return read_record(r, "struct CatalogCaps", kKeys, {true, true, true}, [&](std::size_t i) -> Status {
    bool* member = i == 0 ? &out.streaming : i == 1 ? &out.translate : &out.lang_detect;
    auto value = r.read_bool();
    if (!value) return std::move(value).take_error();
    *member = *value;
    return {};
  });
}

Status read_quant_file(Reader& r, QuantFile& out) {
  static constexpr std::array<std::string_view, 3> kKeys = {"filename", "quant", "size_bytes"};
  return read_record(r, "struct QuantFile", kKeys, {true, true, true}, [&](std::size_t i) -> Status {
    if (i == 2) {
      auto size = r.read_u64();
      if (!size) return std::move(size).take_error();
      out.size_bytes = *size;
      return {};
    }
    auto text = r.read_string();
    if (!text) return std::move(text).take_error();
    (i == 0 ? out.filename : out.quant) = std::move(*text);
    return {};
  });
}

Status read_optional_score(Reader& r, std::optional<float>& out) {
  if (r.next_is_null()) {
    out.reset();
    return {};
  }
  auto value = r.read_f32();
  if (!value) return std::move(value).take_error();
  out = *value;
  return {};
}

Status read_catalog_model(Reader& r, CatalogModel& out) {
  // The keys read, in declared order; every other key is skipped.
  static constexpr std::array<std::string_view, 15> kKeys = {
      "id",    "name",          "description",      "architecture", "languages",  "capabilities",
      "speed_score", "accuracy_score", "files",     "default_quant", "recommended_rank", "recommended",
      "base_model",  "license",        "revision"};
  static constexpr std::array<bool, 15> kRequired = {true,  true,  true,  false, true,  true,  false, false,
                                                     true,  false, false, false, false, true,  true};
  return read_record(r, "struct CatalogModel", kKeys, kRequired, [&](std::size_t i) -> Status {
    switch (i) {
      case 0:
      case 1:
      case 2:
      case 13:
      case 14: {
        auto text = r.read_string();
        if (!text) return std::move(text).take_error();
        std::string* member = i == 0 ? &out.id : i == 1 ? &out.name : i == 2 ? &out.description
                                                 : i == 13 ? &out.license : &out.revision;
        *member = std::move(*text);
        return {};
      }
      case 3: return read_optional_string(r, out.architecture);
      case 4: return read_string_list(r, out.languages);
      case 5: return read_caps(r, out.capabilities);
      case 6: return read_optional_score(r, out.speed_score);
      case 7: return read_optional_score(r, out.accuracy_score);
      case 8: {
        if (auto s = r.begin_array("a sequence"); !s) return s;
        out.files.clear();
        while (true) {
          auto more = r.has_element();
          if (!more) return std::move(more).take_error();
          if (!*more) return {};
          QuantFile file;
          if (auto s = read_quant_file(r, file); !s) return s;
          out.files.push_back(std::move(file));
        }
      }
      case 9: return read_optional_string(r, out.default_quant);
      case 10: {
        if (r.next_is_null()) {
          out.recommended_rank.reset();
          return {};
        }
        auto rank = r.read_u32();
        if (!rank) return std::move(rank).take_error();
        out.recommended_rank = *rank;
        return {};
      }
      case 11: {
        auto value = r.read_bool();
        if (!value) return std::move(value).take_error();
        out.recommended = *value;
        return {};
      }
      case 12: return read_optional_string(r, out.base_model);
    }
    return {};
  });
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view trim_ascii_white_space(std::string_view text) {
  auto white = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && white(text.front())) text.remove_prefix(1);
  while (!text.empty() && white(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

Result<std::vector<CatalogModel>> parse_catalog(std::string_view text) {
  Reader r(text);
  std::vector<CatalogModel> models;
  static constexpr std::array<std::string_view, 1> kKeys = {"models"};
  auto status = read_record(r, "struct Catalog", kKeys, {true}, [&](std::size_t) -> Status {
    if (auto s = r.begin_array("a sequence"); !s) return s;
    while (true) {
      auto more = r.has_element();
      if (!more) return std::move(more).take_error();
      if (!*more) return {};
      CatalogModel model;
      if (auto s = read_catalog_model(r, model); !s) return s;
      models.push_back(std::move(model));
    }
  });
  if (!status) return std::move(status).take_error();
  if (auto s = r.finish(); !s) return std::move(s).take_error();
  return models;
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
  std::string folded(trim_ascii_white_space(license));
  for (char& c : folded) c = ascii_lower(c);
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
