#include "platform/sim/sim_file_dialog.h"

namespace murmex::platform::sim {

std::optional<PickedItem> SimFileDialog::pick_file(const std::string& title, const std::string& filter_name,
                                                   const std::vector<std::string>& extensions) {
  std::lock_guard lock(mutex_);
  shown_ = Shown{title, filter_name, extensions};
  return answer_;
}

std::optional<PickedItem> SimFileDialog::pick_save_file(const std::string& title, const std::vector<FileFilter>& filters,
                                                        const std::filesystem::path& suggested) {
  std::lock_guard lock(mutex_);
  saves_.push_back(ShownSave{title, filters, suggested});
  return answer_;
}

void SimFileDialog::answer(std::optional<PickedItem> item) {
  std::lock_guard lock(mutex_);
  answer_ = std::move(item);
}

std::optional<SimFileDialog::Shown> SimFileDialog::last_shown() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

std::vector<SimFileDialog::ShownSave> SimFileDialog::saves_shown() const {
  std::lock_guard lock(mutex_);
  return saves_;
}

}  // namespace murmex::platform::sim
