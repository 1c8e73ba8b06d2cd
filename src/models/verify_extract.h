// The two steps that decide whether a finished direct download is accepted
// and how a directory model is installed: the SHA-256 check of the partial
// file, and the unpacking of a model archive into its model folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace murmex::models {

class ModelManager;

// No expected digest: success without reading anything. Otherwise hashes the
// file in 64 KiB blocks and compares byte for byte (case matters); a mismatch
// or a read failure deletes the file.
Status verify_model_sha256(const std::filesystem::path& partial, std::string_view model_id,
                           const std::optional<std::string>& expected);

// Unpacks the gzip + tar archive `partial` into "{filename}.extracting" and
// moves the model's folder into place as `filename`: the archive's single top
// folder, or the whole extraction folder when there is none or several. Every
// failure removes the extraction folder and sends "model-extraction-failed";
// broken archive data also deletes the partial file.
Status extract_model_archive(ModelManager& manager, const std::string& model_id, const std::string& filename,
                             const std::filesystem::path& partial);

}  // namespace murmex::models
