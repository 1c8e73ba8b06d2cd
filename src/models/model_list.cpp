#include "models/model_list.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "models/model_manager.h"

namespace murmex::models {
namespace {

// The total order of 32-bit floats: negatives below positives, -0 below +0,
// and a NaN with a clear sign bit above every number.
std::int32_t total_order_key(float value) {
  std::int32_t bits = std::bit_cast<std::int32_t>(value);
  return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}

int compare_descending(float a, float b) {
  const auto ka = total_order_key(a);
  const auto kb = total_order_key(b);
  if (ka == kb) return 0;
  return ka > kb ? -1 : 1;
}

}  // namespace

bool is_listed(const ModelInfo& model) {
  for (std::string_view repo : kCuratedModelRepos) {
    const std::string_view id = model.id;
    if (id == repo) return true;
    if (id.size() > repo.size() && id.substr(0, repo.size()) == repo && id[repo.size()] == '/') return true;
  }
  return model.is_downloaded || model.is_custom;
}

std::uint32_t recommended_rank_of(const RankMap& ranks, std::string_view id) {
  auto it = ranks.find(std::string(id));
  return it == ranks.end() ? std::numeric_limits<std::uint32_t>::max() : it->second;
}

int model_list_order(const RankMap& ranks, const ModelInfo& a, const ModelInfo& b) {
  const auto rank_a = recommended_rank_of(ranks, a.id);
  const auto rank_b = recommended_rank_of(ranks, b.id);
  if (rank_a != rank_b) return rank_a < rank_b ? -1 : 1;
  if (a.is_recommended != b.is_recommended) return a.is_recommended ? -1 : 1;
  if (int c = compare_descending(a.accuracy_score, b.accuracy_score); c != 0) return c;
  if (int c = compare_descending(a.speed_score, b.speed_score); c != 0) return c;
  if (a.name != b.name) return a.name < b.name ? -1 : 1;  // bytes of the UTF-8 text
  return 0;
}

std::vector<ModelInfo> order_model_list(std::vector<ModelInfo> models, const RankMap& ranks) {
  std::erase_if(models, [](const ModelInfo& m) { return !is_listed(m); });
  std::stable_sort(models.begin(), models.end(),
                   [&](const ModelInfo& a, const ModelInfo& b) { return model_list_order(ranks, a, b) < 0; });
  return models;
}

std::vector<ModelInfo> ModelManager::list_available_models() const {
  return order_model_list(registry_snapshot(), *ranks_);
}

}  // namespace murmex::models
