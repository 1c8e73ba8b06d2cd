// The two steps that decide whether a finished direct download is accepted
// and how a directory model is installed: the SHA-256 check of the partial
// file, and the unpacking of a model archive into its model folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace murmex::models {

class ModelManager;

// No expected digest: success without reading anything. Otherwise compares
// the file's digest byte for byte (case matters) with the expected one: the
// digest computed while the file was written when there is one (a failure to
// compute it counts as a read failure), else the file hashed in 64 KiB
// blocks. A mismatch or a read failure deletes the file.
Status verify_model_sha256(const std::filesystem::path& partial, std::string_view model_id,
                           const std::optional<std::string>& expected,
                           std::optional<Result<std::string>> computed = std::nullopt);

// Unpacks the gzip + tar archive `partial` into "{filename}.extracting" and
// moves the model's folder into place as `filename`: the archive's single top
// folder, or the whole extraction folder when there is none or several. The
// unpacked contents may not exceed `max_bytes`, nor the members
// kMaxArchiveEntries. Every failure removes the extraction folder and sends
// "model-extraction-failed"; broken archive data or an archive past those
// limits also deletes the partial file.
Status extract_model_archive(ModelManager& manager, const std::string& model_id, const std::string& filename,
                             const std::filesystem::path& partial, std::uint64_t max_bytes);

}  // namespace murmex::models
