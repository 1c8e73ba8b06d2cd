// Importing a phrase pack from a file the user picks: the dialog's filter,
// reading the file (regular files only, size-capped, UTF-8), validation and
// parking for review.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "phrases/pack_format.h"
#include "phrases/phrase_import.h"
#include "platform/file_dialog.h"

namespace murmex::phrases {

// The dialog's extension list from the brand's accepted pack extensions: the
// part after each one's last dot, empty and repeated parts left out.
std::vector<std::string> pack_dialog_extensions(const std::vector<std::string>& accepted);

ImportResult<std::string> read_pack_document(const std::filesystem::path& path);

// The `pick_phrase_import_file` command: the preview of the import it parked,
// or none when the dialog was dismissed.
Result<std::optional<PhraseImportPreview>> pick_phrase_import_file(platform::FileDialog& dialog,
                                                                   PhraseImportState& state,
                                                                   const PhraseManager& manager,
                                                                   const std::string& title,
                                                                   const std::string& filter_name,
                                                                   const std::vector<std::string>& accepted_extensions);

}  // namespace murmex::phrases
