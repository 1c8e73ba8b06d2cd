#include "phrases/pack_file.h"

#include <algorithm>

#include <fmt/core.h>

#include "common/unicode.h"
#include "platform/files.h"

namespace murmex::phrases {

std::vector<std::string> pack_dialog_extensions(const std::vector<std::string>& accepted) {
  std::vector<std::string> out;
  for (const auto& entry : accepted) {
    const auto dot = entry.rfind('.');
    std::string part = dot == std::string::npos ? entry : entry.substr(dot + 1);
    if (part.empty() || std::find(out.begin(), out.end(), part) != out.end()) continue;
    out.push_back(std::move(part));
  }
  return out;
}

ImportResult<std::string> read_pack_document(const std::filesystem::path& path) {
  auto read = platform::read_outside_file(path, MAX_PACK_BYTES);
  if (!read) {
    if (read.kind() == platform::FileError::Kind::TooLarge) {
      std::error_code ec;
      const auto size = std::filesystem::file_size(path, ec);
      return ImportError{ImportErrorCode::TooLarge,
                         fmt::format("file is {} bytes (max {})", ec ? MAX_PACK_BYTES + 1 : size, MAX_PACK_BYTES)};
    }
    return bad_pack_error(fmt::format("could not read the file ({})", read.error().message));
  }
  std::string text = std::move(*read);
  if (!unicode::is_valid_utf8(text)) return ImportError{ImportErrorCode::BadEncoding, "file is not UTF-8"};
  if (text.size() > 2 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  return text;
}

Result<std::optional<PhraseImportPreview>> pick_phrase_import_file(platform::FileDialog& dialog,
                                                                   PhraseImportState& state,
                                                                   const PhraseManager& manager,
                                                                   const std::string& title,
                                                                   const std::string& filter_name,
                                                                   const std::vector<std::string>& accepted_extensions) {
  auto picked = dialog.pick_file(title, filter_name, pack_dialog_extensions(accepted_extensions));
  if (!picked) return std::optional<PhraseImportPreview>();
  if (!picked->path) return make_error("the selected item is not a local file: {}", picked->uri);
  auto document = read_pack_document(*picked->path);
  if (!document) return Error{document.error().text()};
  auto pack = validate_phrase_pack(*document);
  if (!pack) return Error{pack.error().text()};
  state.park_import(std::move(*pack), ImportOrigin::File);
  return state.with_parked([&](const ParkedImport* parked) -> Result<std::optional<PhraseImportPreview>> {
    // A link import or a cancel may have taken it in the meantime.
    if (!parked) return Error{ImportError{ImportErrorCode::BadPack, ""}.text()};
    auto preview = build_import_preview(manager, *parked);
    if (!preview) return std::move(preview).take_error();
    return std::optional<PhraseImportPreview>(std::move(*preview));
  });
}

}  // namespace murmex::phrases
