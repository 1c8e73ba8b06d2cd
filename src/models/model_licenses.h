// The licence and attribution of every offered catalog model, for the pages'
// open-source licences view.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/catalog.h"

namespace murmex::json {
struct RecordSpec;
}

namespace murmex::models {

struct ModelLicense {
  std::string repo_id{};
  std::string name{};
  std::optional<std::string> base_model{};
  std::string license{};
  std::optional<std::string> license_url{};
  std::string attribution{};
  bool bundled = false;
};

// One row per offered entry of `catalog`, in catalog order.
std::vector<ModelLicense> model_license_table(const std::vector<CatalogModel>& catalog,
                                              std::string_view default_repo_id);
// The rows of the compiled-in catalog, the default model's first.
std::vector<ModelLicense> get_model_licenses();
// Through the row's field table: keys in declaration order, absent texts as null.
const json::RecordSpec& json_fields(const ModelLicense*);

}  // namespace murmex::models
