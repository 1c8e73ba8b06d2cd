// Speech models already on the user's disk: custom model files in the models
// folder, and speech-model GGUF files in the shared model-hub cache. Each pass
// adds a record for every new model to a registry map.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

#include "app_context/app_handle.h"
#include "common/result.h"
#include "models/model_info.h"

namespace murmex::models {

using RegistryMap = std::unordered_map<std::string, ModelInfo>;

// Adds the ".gguf" and ".bin" files of the folder's top level that no known
// model uses. Succeeds when the folder does not exist; fails only when it
// cannot be listed.
Status discover_custom_models(const std::filesystem::path& models_dir, RegistryMap& registry);

// Adds the GGUF files of speech architectures found in the shared cache's
// repositories, at the commit of "main" (or of the first ref). Problems skip
// the item concerned.
void discover_hf_cache_models(const AppHandle& app, RegistryMap& registry);

// "whisper-large_v3" -> "Whisper Large V3".
std::string display_name_from_stem(std::string_view stem);

}  // namespace murmex::models
