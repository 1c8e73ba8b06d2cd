// A file dialog for tests: answers with the item set in advance (the same
// for opening and saving) and records how it was shown.
#pragma once

#include <mutex>

#include "platform/file_dialog.h"

namespace murmex::platform::sim {

class SimFileDialog final : public FileDialog {
 public:
  std::optional<PickedItem> pick_file(const std::string& title, const std::string& filter_name,
                                      const std::vector<std::string>& extensions) override;
  std::optional<PickedItem> pick_save_file(const std::string& title, const std::vector<FileFilter>& filters,
                                           const std::filesystem::path& suggested) override;

  void answer(std::optional<PickedItem> item);
  struct Shown {
    std::string title;
    std::string filter_name;
    std::vector<std::string> extensions;
  };
  std::optional<Shown> last_shown() const;
  // The save dialogs shown, in order.
  struct ShownSave {
    std::string title;
    std::vector<FileFilter> filters;
    std::filesystem::path suggested;
    bool operator==(const ShownSave&) const = default;
  };
  std::vector<ShownSave> saves_shown() const;

 private:
  mutable std::mutex mutex_;
  std::optional<PickedItem> answer_;
  std::optional<Shown> shown_;
  std::vector<ShownSave> saves_;
};

}  // namespace murmex::platform::sim
