// The default model's first-run download (its licence files and the model
// file into the default-model folder, resumed, SHA-256 checked, moved into
// place and marked verified, then registered and selected) and the status
// the first-run screen asks for.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "app_context/app_handle.h"
#include "common/clock.h"
#include "common/http_client.h"
#include "common/result.h"
#include "models/bundled_model.h"

namespace murmex::json {
struct RecordSpec;
}

namespace murmex::models {

class ModelManager;

inline constexpr const char* kDefaultModelLogTarget = "murmex_app_lib::catalog::default_model";

// The full address of the default model file on the maker's model server;
// blank means the model hub. Tests point it elsewhere through the address
// override named kDefaultServerAddressName.
inline constexpr std::string_view kDefaultModelServerUrl =
    "https://models.murmex.app/default/parakeet-unified-en-0.6b-Q8_0.gguf";
inline constexpr std::string_view kDefaultServerAddressName = "default-model-server";
std::string default_model_server_url(const http::NetworkOverrides& network);

// True while a first-run download runs (one at a time per process).
std::atomic<bool>& default_model_downloading();

// The address of one file of the default model: beside the server address's
// last "/" under `server_file`, or on the hub under `hub_file`.
std::string default_model_url(const http::NetworkOverrides& network, std::string_view repo_id,
                              std::string_view revision, std::string_view hub_file, std::string_view server_file);
// The host (and a port that is not the scheme's own) the address is fetched
// from, as a browser reads it; an address that is no URL is returned whole.
std::string url_host(std::string_view address);
// Exactly `size_bytes` bytes whose SHA-256 equals the expected one (any case).
bool extra_file_matches(const ExtraFile& extra, std::string_view bytes);
// "default-model-progress": at most every 250 ms, and always when downloaded == total.
void emit_default_model_progress(Clock::TimePoint& last_emission, const AppHandle& app, std::uint64_t downloaded,
                                 std::uint64_t total);
// Hashes "{filename}.partial" in `folder`, and when it matches moves it to
// `filename` and writes the "{filename}.verified" marker.
Result<std::filesystem::path> verify_and_install_default_model(const std::filesystem::path& folder,
                                                               const BundledModelSpec& spec);

// The download itself: true when the model is installed at the end, false
// when another run was in progress, or the error text.
Result<bool> download_default_model(ModelManager& manager);

struct DefaultModelStatus {
  bool installed = false;
  bool shipped = false;
  bool downloading = false;
  std::uint64_t downloaded_bytes = 0;
  std::uint64_t total_bytes = 0;
  std::string source_host{};
};
DefaultModelStatus get_default_model_status(const AppHandle& app, const BundledModelSpec& spec);
// Through the record's field table: keys in declaration order.
const json::RecordSpec& json_fields(const DefaultModelStatus*);

}  // namespace murmex::models
