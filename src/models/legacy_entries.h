// The 16 fixed direct-download models of the legacy model file server: five
// GGML files for the speech library and eleven archives of ONNX engines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/http_client.h"
#include "models/model_info.h"

namespace murmex::models {

// The compiled-in base address of the legacy model file server (scheme and
// host, no trailing "/"). Tests point it elsewhere through the address
// override named kLegacyServerAddressName.
inline constexpr std::string_view kLegacyModelServerUrl = "https://models.murmex.app";
inline constexpr std::string_view kLegacyServerAddressName = "legacy-model-server";
std::string legacy_model_server_url(const http::NetworkOverrides& network);

// The 16 entries in registration order, as new values, served from `server`.
std::vector<ModelInfo> legacy_model_entries(std::string_view server = kLegacyModelServerUrl);

}  // namespace murmex::models
