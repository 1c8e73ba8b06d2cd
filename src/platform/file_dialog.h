// The system's file dialogs: open one file with one file-type filter, and
// name a file to save, with any number of filters.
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

// A file type the dialog offers: its name and extensions without dots ("json").
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
  bool operator==(const FileFilter&) const = default;
};

class FileDialog {
 public:
  virtual ~FileDialog() = default;
  // Blocks until the user answers; none when the dialog was dismissed.
  // `extensions` are without dots ("json").
  virtual std::optional<PickedItem> pick_file(const std::string& title, const std::string& filter_name,
                                              const std::vector<std::string>& extensions) = 0;
  // Blocks until the user answers; none when the dialog was dismissed. The
  // file named need not exist; the dialog asks before one that does is
  // chosen. `suggested` (may be empty) is a file name, or a path whose folder
  // the dialog opens in.
  virtual std::optional<PickedItem> pick_save_file(const std::string& title, const std::vector<FileFilter>& filters,
                                                   const std::filesystem::path& suggested) = 0;
};

}  // namespace murmex::platform
