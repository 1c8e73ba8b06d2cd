#include "models/model_licenses.h"

#include <algorithm>

#include <fmt/core.h>

#include "common/json_record.h"
#include "models/bundled_model.h"

namespace murmex::models {
namespace {

struct KnownLicense {
  std::string_view id;
  std::string_view display_name;
  std::string_view url;
};

constexpr KnownLicense kKnown[] = {
    {"mit", "MIT License", "https://opensource.org/license/mit"},
    {"cc-by-4.0", "CC BY 4.0", "https://creativecommons.org/licenses/by/4.0/legalcode"},
    {"apache-2.0", "Apache License 2.0", "https://www.apache.org/licenses/LICENSE-2.0"},
    {"nvidia-open-model-license", "NVIDIA Open Model License",
     "https://www.nvidia.com/en-us/agreements/enterprise-software/nvidia-open-model-license/"},
};

const KnownLicense* known(std::string_view license) {
  for (const auto& k : kKnown) {
    if (k.id == license) return &k;
  }
  return nullptr;
}

}  // namespace

std::vector<ModelLicense> model_license_table(const std::vector<CatalogModel>& catalog,
                                              std::string_view default_repo_id) {
  std::vector<ModelLicense> rows;
  for (const auto& entry : catalog) {
    if (!is_offered_license(entry.license, entry.id)) continue;
    const KnownLicense* k = known(entry.license);
    ModelLicense row;
    row.repo_id = entry.id;
    row.name = entry.name;
    row.base_model = entry.base_model;
    row.license = entry.license;
    if (k != nullptr) row.license_url = std::string(k->url);
    row.attribution = fmt::format("{} is based on {} ({}). Converted to GGUF by brisko-computer ({}).", entry.name,
                                  entry.base_model.value_or(entry.id),
                                  k != nullptr ? k->display_name : std::string_view(entry.license), entry.id);
    if (entry.license == "nvidia-open-model-license") {
      row.attribution += " Licensed by NVIDIA Corporation under the NVIDIA Open Model License.";
    }
    row.bundled = entry.id == default_repo_id;
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<ModelLicense> get_model_licenses() {
  auto rows = model_license_table(catalog_models(), bundled_model_spec().repo_id);
  std::stable_sort(rows.begin(), rows.end(),
                   [](const ModelLicense& a, const ModelLicense& b) { return a.bundled && !b.bundled; });
  return rows;
}

namespace {

constexpr json::FieldSpec kModelLicenseFields[] = {
    json::field<&ModelLicense::repo_id>("repo_id", json::required, "The model's repository id in the model catalog."),
    json::field<&ModelLicense::name>("name", json::required),
    json::field<&ModelLicense::base_model>("base_model", json::required,
                                           "The upstream model the GGUF file was converted from, if any."),
    json::field<&ModelLicense::license>("license", json::required, "The licence id, such as \"cc-by-4.0\"."),
    json::field<&ModelLicense::license_url>("license_url", json::required, "The licence text's address, when known."),
    json::field<&ModelLicense::attribution>("attribution", json::required, "A ready-to-display attribution line."),
    json::field<&ModelLicense::bundled>("bundled", json::required,
                                        "True for the model shipped inside the installer, whose licence is always listed."),
};
constexpr json::RecordSpec kModelLicense{
    .name = "ModelLicense",
    .fields = kModelLicenseFields,
    .doc = "License and attribution for one offered speech model, for the Open-source licenses view"};

}  // namespace

const json::RecordSpec& json_fields(const ModelLicense*) { return kModelLicense; }

}  // namespace murmex::models
