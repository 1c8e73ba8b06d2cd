#include "platform/windows/windows_file_dialog.h"

#include "common/log.h"
#include "common/thread.h"
#include "platform/windows/com_scope.h"
#include "platform/windows/wide.h"

namespace murmex::platform::windows {
namespace {

// "*.json;*.txt"; extensions that would break the pattern are left out.
std::wstring pattern_of(const std::vector<std::string>& extensions) {
  std::wstring pattern;
  for (const std::string& extension : extensions) {
    if (extension.empty() || extension.find_first_of(";*?") != std::string::npos) continue;
    if (!pattern.empty()) pattern += L';';
    pattern += L"*." + to_wide(extension);
  }
  return pattern;
}

std::wstring co_text(PWSTR text) {
  std::wstring out = text ? text : L"";
  CoTaskMemFree(text);
  return out;
}

// Shows the dialog the settings describe and waits for the user.
Result<std::optional<PickedItem>> show_dialog(const FileDialogSettings& settings) {
  ComScope com(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  if (!com.usable()) return com_error("cannot start COM for the file dialog", com.result());
  ComRef<IFileDialog> dialog;
  HRESULT hr = CoCreateInstance(settings.save ? CLSID_FileSaveDialog : CLSID_FileOpenDialog, nullptr,
                                CLSCTX_INPROC_SERVER, IID_IFileDialog, dialog.put_void());
  if (FAILED(hr)) return com_error("no file dialog", hr);
  if (auto applied = apply_dialog_settings(dialog.get(), settings); !applied) return std::move(applied).take_error();
  hr = dialog->Show(nullptr);
  if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::optional<PickedItem>();
  if (FAILED(hr)) return com_error("the file dialog failed", hr);
  ComRef<IShellItem> item;
  if (hr = dialog->GetResult(item.put()); FAILED(hr)) return com_error("the file dialog named nothing", hr);
  auto picked = picked_item(item.get());
  if (!picked) return std::move(picked).take_error();
  return std::optional<PickedItem>(std::move(picked).value());
}

// Runs the dialog on a thread of its own and waits, handling the calling
// thread's messages meanwhile.
std::optional<PickedItem> run_dialog(FileDialogSettings settings) {
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (done == nullptr) {
    LOG_WARN("murmex_app_lib::platform", "Cannot show the file dialog: {}", last_error("no event").message);
    return std::nullopt;
  }
  Result<std::optional<PickedItem>> answer = Error{"the file dialog did not run"};
  auto thread = spawn_named("file-dialog", [&] {
    answer = show_dialog(settings);
    SetEvent(done);
  });
  if (!thread) {
    CloseHandle(done);
    LOG_WARN("murmex_app_lib::platform", "Cannot show the file dialog: {}", thread.error());
    return std::nullopt;
  }
  std::optional<WPARAM> quit;
  while (MsgWaitForMultipleObjects(1, &done, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        quit = message.wParam;
        continue;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  (void)thread->join();
  CloseHandle(done);
  // The thread's own loop ends on the quit it was asked for meanwhile.
  if (quit) PostQuitMessage(static_cast<int>(*quit));
  if (!answer) {
    LOG_WARN("murmex_app_lib::platform", "The file dialog failed: {}", answer.error());
    return std::nullopt;
  }
  return std::move(answer).value();
}

}  // namespace

FileDialogSettings open_dialog_settings(const std::string& title, const std::string& filter_name,
                                        const std::vector<std::string>& extensions) {
  FileDialogSettings settings;
  settings.title = to_wide(title);
  if (std::wstring pattern = pattern_of(extensions); !pattern.empty())
    settings.file_types.emplace_back(to_wide(filter_name.empty() ? "Files" : filter_name), std::move(pattern));
  // Items outside the file system stay pickable: they come back as URLs.
  settings.options = FOS_FILEMUSTEXIST | FOS_PATHMUSTEXIST;
  return settings;
}

FileDialogSettings save_dialog_settings(const std::string& title, const std::vector<FileFilter>& filters,
                                        const std::filesystem::path& suggested) {
  FileDialogSettings settings;
  settings.save = true;
  settings.title = to_wide(title);
  for (const FileFilter& filter : filters) {
    std::wstring pattern = pattern_of(filter.extensions);
    if (pattern.empty()) continue;
    if (settings.default_extension.empty()) settings.default_extension = pattern.substr(2, pattern.find(L';') - 2);
    settings.file_types.emplace_back(to_wide(filter.name), std::move(pattern));
  }
  if (suggested.is_absolute() && suggested.has_parent_path()) settings.folder = suggested.parent_path();
  if (suggested.has_filename()) settings.file_name = suggested.filename().native();
  settings.options = FOS_OVERWRITEPROMPT | FOS_PATHMUSTEXIST | FOS_NOREADONLYRETURN;
  return settings;
}

Status apply_dialog_settings(IFileDialog* dialog, const FileDialogSettings& settings) {
  HRESULT hr = S_OK;
  if (!settings.title.empty())
    if (hr = dialog->SetTitle(settings.title.c_str()); FAILED(hr)) return com_error("cannot title the dialog", hr);
  if (!settings.file_types.empty()) {
    std::vector<COMDLG_FILTERSPEC> specs;
    for (const auto& [name, pattern] : settings.file_types) specs.push_back({name.c_str(), pattern.c_str()});
    if (hr = dialog->SetFileTypes(static_cast<UINT>(specs.size()), specs.data()); FAILED(hr))
      return com_error("cannot set the dialog's file types", hr);
    if (hr = dialog->SetFileTypeIndex(1); FAILED(hr)) return com_error("cannot set the dialog's file types", hr);
  }
  if (!settings.default_extension.empty())
    if (hr = dialog->SetDefaultExtension(settings.default_extension.c_str()); FAILED(hr))
      return com_error("cannot set the default extension", hr);
  FILEOPENDIALOGOPTIONS options = 0;
  if (hr = dialog->GetOptions(&options); FAILED(hr)) return com_error("cannot read the dialog's options", hr);
  if (hr = dialog->SetOptions(options | settings.options); FAILED(hr))
    return com_error("cannot set the dialog's options", hr);
  if (!settings.folder.empty()) {
    ComRef<IShellItem> folder;
    if (SUCCEEDED(SHCreateItemFromParsingName(settings.folder.c_str(), nullptr, IID_IShellItem, folder.put_void())))
      if (hr = dialog->SetFolder(folder.get()); FAILED(hr)) return com_error("cannot open the dialog in a folder", hr);
  }
  if (!settings.file_name.empty())
    if (hr = dialog->SetFileName(settings.file_name.c_str()); FAILED(hr))
      return com_error("cannot suggest a file name", hr);
  return {};
}

Result<PickedItem> picked_item(IShellItem* item) {
  PickedItem picked;
  PWSTR text = nullptr;
  if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &text))) {
    picked.path = std::filesystem::path(co_text(text));
    return picked;
  }
  text = nullptr;
  if (HRESULT hr = item->GetDisplayName(SIGDN_URL, &text); FAILED(hr))
    return com_error("the picked item has neither a path nor a URL", hr);
  picked.uri = from_wide(co_text(text));
  return picked;
}

std::optional<PickedItem> WindowsFileDialog::pick_file(const std::string& title, const std::string& filter_name,
                                                       const std::vector<std::string>& extensions) {
  return run_dialog(open_dialog_settings(title, filter_name, extensions));
}

std::optional<PickedItem> WindowsFileDialog::pick_save_file(const std::string& title,
                                                            const std::vector<FileFilter>& filters,
                                                            const std::filesystem::path& suggested) {
  return run_dialog(save_dialog_settings(title, filters, suggested));
}

}  // namespace murmex::platform::windows
