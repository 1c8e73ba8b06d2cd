// The default speech model: its compiled-in record, and the two places an
// installed copy can be (shipped in the resource directory, or downloaded
// and verified into the default-model folder), each with its exact rule.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_context/app_handle.h"
#include "common/json_record.h"
#include "common/result.h"

namespace murmex::models {

struct ExtraFile {
  std::string filename{};  // in the repository
  std::string dest{};      // in the default-model folder
  std::uint64_t size_bytes = 0;
  std::string sha256{};
};

const json::RecordSpec& json_fields(const ExtraFile*);

struct BundledModelSpec {
  std::string repo_id{};
  std::string revision{};
  std::string filename{};
  std::uint64_t size_bytes = 0;
  std::string sha256{};
  std::string license{};
  std::vector<ExtraFile> extra_files{};

  // The registry id: repo_id, "/", filename.
  std::string model_id() const { return repo_id + "/" + filename; }
  std::string partial_name() const { return filename + ".partial"; }
  std::string marker_name() const { return filename + ".verified"; }
};

// The compiled-in record text, byte for byte.
std::string_view bundled_model_text();
const json::RecordSpec& json_fields(const BundledModelSpec*);
Result<BundledModelSpec> parse_bundled_model_spec(std::string_view text);
// Parsed once on first use; a fault stops the program.
const BundledModelSpec& bundled_model_spec();

inline constexpr const char* kBundledLogTarget = "murmex_app_lib::catalog::bundled";

// The shipped copy, when present with exactly the length the model record gives.
std::optional<std::filesystem::path> locate_bundled_model(const AppHandle& app, const BundledModelSpec& spec);
// {app data}/models/default; creates nothing.
Result<std::filesystem::path> default_models_dir(const AppHandle& app);
// The model file in `dir` when the folder holds an accepted download: the
// file at its exact length, the marker holding its digest, and every extra
// file at its exact length.
std::optional<std::filesystem::path> check_verified_download(const std::filesystem::path& dir,
                                                             const BundledModelSpec& spec);
// The shipped copy first, else an accepted download.
std::optional<std::filesystem::path> locate_default_model(const AppHandle& app, const BundledModelSpec& spec);

// The same with the compiled-in record.
inline std::optional<std::filesystem::path> locate_default_model(const AppHandle& app) {
  return locate_default_model(app, bundled_model_spec());
}

}  // namespace murmex::models
