// The system's file dialogs (IFileOpenDialog and IFileSaveDialog) behind
// FileDialog. Each is shown on a thread of its own, in the single-threaded
// COM apartment the dialogs need, while the calling thread keeps handling
// its own messages: a main thread that asks for a file goes on drawing its
// windows meanwhile. The dialog has no owner window.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <shobjidl.h>

#include "common/result.h"
#include "platform/file_dialog.h"
#include "platform/windows/win32_api.h"

namespace murmex::platform::windows {

// What a dialog is set to before it is shown.
struct FileDialogSettings {
  bool save = false;
  std::wstring title;
  // Names and patterns ("*.json;*.txt") of the file types offered, the
  // first chosen.
  std::vector<std::pair<std::wstring, std::wstring>> file_types;
  std::wstring default_extension;  // given to a typed name without one; no dot
  std::filesystem::path folder;    // empty: the system's choice
  std::wstring file_name;
  FILEOPENDIALOGOPTIONS options = 0;  // added to the dialog's own
  bool operator==(const FileDialogSettings&) const = default;
};

FileDialogSettings open_dialog_settings(const std::string& title, const std::string& filter_name,
                                        const std::vector<std::string>& extensions);
FileDialogSettings save_dialog_settings(const std::string& title, const std::vector<FileFilter>& filters,
                                        const std::filesystem::path& suggested);
// Sets a created dialog as `settings` say. A folder that does not exist is
// left to the system's choice.
Status apply_dialog_settings(IFileDialog* dialog, const FileDialogSettings& settings);
// The picked item: its path alone when it is a file of the file system,
// else the URL the shell names it by.
Result<PickedItem> picked_item(IShellItem* item);

class WindowsFileDialog final : public FileDialog {
 public:
  std::optional<PickedItem> pick_file(const std::string& title, const std::string& filter_name,
                                      const std::vector<std::string>& extensions) override;
  std::optional<PickedItem> pick_save_file(const std::string& title, const std::vector<FileFilter>& filters,
                                           const std::filesystem::path& suggested) override;
};

}  // namespace murmex::platform::windows
