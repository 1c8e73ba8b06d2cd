// The system's open-file dialog, for one file with one file-type filter.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace murmex::platform {

// What the user picked: a local path, or an item the dialog named by a URI
// that is not a local file.
struct PickedItem {
  std::optional<std::filesystem::path> path;
  std::string uri;
};

class FileDialog {
 public:
  virtual ~FileDialog() = default;
  // Blocks until the user answers; none when the dialog was dismissed.
  // `extensions` are without dots ("json").
  virtual std::optional<PickedItem> pick_file(const std::string& title, const std::string& filter_name,
                                              const std::vector<std::string>& extensions) = 0;
};

}  // namespace murmex::platform
