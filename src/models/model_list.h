// The list of models the user is shown: the curated catalog models, every
// model on disk and every custom model, in one stable order (recommended
// rank, the recommended mark, accuracy, speed, name).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "models/model_info.h"

namespace murmex::models {

inline constexpr std::array<std::string_view, 9> kCuratedModelRepos = {
    "brisko-computer/parakeet-unified-en-0.6b-gguf",     "brisko-computer/parakeet-tdt-0.6b-v3-gguf",
    "brisko-computer/parakeet-tdt-0.6b-v2-gguf",         "brisko-computer/whisper-small-gguf",
    "brisko-computer/whisper-large-v3-turbo-gguf",       "brisko-computer/whisper-large-v3-gguf",
    "brisko-computer/moonshine-streaming-tiny-gguf",     "brisko-computer/moonshine-streaming-small-gguf",
    "brisko-computer/moonshine-streaming-medium-gguf"};

using RankMap = std::unordered_map<std::string, std::uint32_t>;

bool is_listed(const ModelInfo& model);
std::uint32_t recommended_rank_of(const RankMap& ranks, std::string_view id);
// Negative when a comes first, positive when b does, 0 when equal.
int model_list_order(const RankMap& ranks, const ModelInfo& a, const ModelInfo& b);
// Keeps the listed models of `models` and sorts them stably.
std::vector<ModelInfo> order_model_list(std::vector<ModelInfo> models, const RankMap& ranks);

}  // namespace murmex::models
