// The file dialogs: what a request sets a dialog to, that the system's
// dialog (wine's) takes those settings and names picked files by path, and
// a dialog shown and answered through its own buttons while the thread that
// asked goes on handling its messages.
#include "platform/windows/windows_file_dialog.h"

#include <chrono>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/testing/test_files.h"
#include "platform/windows/com_scope.h"
#include "platform/windows/wide.h"

namespace murmex::platform::windows {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

constexpr FILEOPENDIALOGOPTIONS kOpenOptions = FOS_FILEMUSTEXIST | FOS_PATHMUSTEXIST;
constexpr FILEOPENDIALOGOPTIONS kSaveOptions = FOS_OVERWRITEPROMPT | FOS_PATHMUSTEXIST | FOS_NOREADONLYRETURN;

TEST(WindowsFileDialog, OpenSettingsFromTheRequest) {
  struct Case {
    const char* name;
    std::string filter_name;
    std::vector<std::string> extensions;
    std::vector<std::pair<std::wstring, std::wstring>> file_types;
  };
  const Case cases[] = {
      {"two extensions", "Phrase packs", {"json", "txt"}, {{L"Phrase packs", L"*.json;*.txt"}}},
      {"none: every file", "Anything", {}, {}},
      {"a pattern's own characters are no extension", "Packs", {"json", "a;b", "*", ""}, {{L"Packs", L"*.json"}}},
      {"an unnamed filter", "", {"wav"}, {{L"Files", L"*.wav"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FileDialogSettings settings = open_dialog_settings("Import \u00e9", c.filter_name, c.extensions);
    EXPECT_FALSE(settings.save);
    EXPECT_EQ(settings.title, L"Import \u00e9");
    EXPECT_EQ(settings.file_types, c.file_types);
    EXPECT_EQ(settings.options, kOpenOptions);
    EXPECT_TRUE(settings.folder.empty());
    EXPECT_TRUE(settings.file_name.empty());
  }
}

TEST(WindowsFileDialog, SaveSettingsFromTheRequest) {
  const std::vector<FileFilter> filters = {{"Nothing", {}}, {"Markdown", {"md"}}, {"Text", {"txt", "text"}}};
  struct Case {
    const char* name;
    fs::path suggested;
    fs::path folder;
    std::wstring file_name;
  };
  const Case cases[] = {
      {"a full path", fs::path(L"C:/Users/n\u00e4me/notes.md"), fs::path(L"C:/Users/n\u00e4me"), L"notes.md"},
      {"a name alone", fs::path(L"notes.md"), {}, L"notes.md"},
      {"a folder alone", fs::path(L"C:/Exports/"), fs::path(L"C:/Exports"), L""},
      {"nothing", {}, {}, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FileDialogSettings settings = save_dialog_settings("Export", filters, c.suggested);
    EXPECT_TRUE(settings.save);
    EXPECT_EQ(settings.folder, c.folder);
    EXPECT_EQ(settings.file_name, c.file_name);
    // Filters without extensions are left out; the first kept one gives a
    // typed name without an extension its own.
    EXPECT_EQ(settings.file_types,
              (std::vector<std::pair<std::wstring, std::wstring>>{{L"Markdown", L"*.md"}, {L"Text", L"*.txt;*.text"}}));
    EXPECT_EQ(settings.default_extension, L"md");
    EXPECT_EQ(settings.options, kSaveOptions);
  }
}

TEST(WindowsFileDialog, TheSystemsDialogTakesTheSettings) {
  ComScope com(COINIT_APARTMENTTHREADED);
  ASSERT_TRUE(com.usable());
  murmex::test_support::ScratchDir dir("murmex_dialog");
  for (bool save : {false, true}) {
    SCOPED_TRACE(save ? "save" : "open");
    FileDialogSettings settings =
        save ? save_dialog_settings("Export", {{"Text", {"txt"}}}, dir.path() / fs::path(L"n\u00e4me.txt"))
             : open_dialog_settings("Import", "Text", {"txt"});
    settings.folder = dir.path();
    ComRef<IFileDialog> dialog;
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(save ? CLSID_FileSaveDialog : CLSID_FileOpenDialog, nullptr,
                                              CLSCTX_INPROC_SERVER, IID_IFileDialog, dialog.put_void()));
    ASSERT_TRUE(apply_dialog_settings(dialog.get(), settings));
    FILEOPENDIALOGOPTIONS options = 0;
    ASSERT_HRESULT_SUCCEEDED(dialog->GetOptions(&options));
    EXPECT_EQ(options & settings.options, settings.options);
    UINT type = 0;
    ASSERT_HRESULT_SUCCEEDED(dialog->GetFileTypeIndex(&type));
    EXPECT_EQ(type, 1u);
    if (save) {
      PWSTR name = nullptr;
      ASSERT_HRESULT_SUCCEEDED(dialog->GetFileName(&name));
      EXPECT_EQ(std::wstring(name), L"n\u00e4me.txt");
      CoTaskMemFree(name);
    }
  }
  // A folder that is not there is left to the system, not an error.
  ComRef<IFileDialog> dialog;
  ASSERT_HRESULT_SUCCEEDED(
      CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileDialog, dialog.put_void()));
  EXPECT_TRUE(apply_dialog_settings(dialog.get(), save_dialog_settings("Export", {}, dir.path() / "gone" / "x.txt")));
}

TEST(WindowsFileDialog, APickedFileComesBackAsItsPath) {
  ComScope com(COINIT_APARTMENTTHREADED);
  murmex::test_support::ScratchDir dir("murmex_picked");
  const fs::path file = dir.path() / fs::path(L"t\u00e4glich \u6e2c.txt");
  murmex::test_support::write_file(file, "x");
  ComRef<IShellItem> item;
  ASSERT_HRESULT_SUCCEEDED(SHCreateItemFromParsingName(file.c_str(), nullptr, IID_IShellItem, item.put_void()));
  auto picked = picked_item(item.get());
  ASSERT_TRUE(picked) << picked.error();
  ASSERT_TRUE(picked->path);
  EXPECT_TRUE(fs::equivalent(*picked->path, file));
  EXPECT_EQ(picked->uri, "");
}

// The dialog window this process shows, waited for a hang's bound.
HWND wait_for_dialog() {
  using namespace std::chrono_literals;
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < until) {
    for (HWND window = FindWindowExW(nullptr, nullptr, L"#32770", nullptr); window;
         window = FindWindowExW(nullptr, window, L"#32770", nullptr)) {
      DWORD process = 0;
      GetWindowThreadProcessId(window, &process);
      if (process == GetCurrentProcessId() && IsWindowVisible(window)) return window;
    }
    std::this_thread::sleep_for(50ms);
  }
  return nullptr;
}

// The user answers the dialog with `button`, after checking that the
// thread that asked still handles its messages meanwhile.
struct DialogUser {
  explicit DialogUser(int button) {
    asker_ = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    thread_ = std::thread([this, button] {
      HWND dialog = wait_for_dialog();
      found = dialog != nullptr;
      DWORD_PTR ignored = 0;
      asker_pumps = SendMessageTimeoutW(asker_, WM_NULL, 0, 0, SMTO_NORMAL, 30000, &ignored) != 0;
      if (dialog) PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
    });
  }
  ~DialogUser() {
    if (thread_.joinable()) thread_.join();
    DestroyWindow(asker_);
  }
  void wait() { thread_.join(); }
  bool found = false;
  bool asker_pumps = false;

 private:
  HWND asker_;
  std::thread thread_;
};

TEST(WindowsFileDialog, ShownAndAnsweredOnItsOwnThread) {
  murmex::test_support::ScratchDir dir("murmex_shown");
  WindowsFileDialog dialogs;
  {
    DialogUser user(IDOK);
    auto picked = dialogs.pick_save_file("Export", {{"Text", {"txt"}}}, dir.path() / fs::path(L"n\u00e4me"));
    user.wait();
    ASSERT_TRUE(user.found) << "no dialog was shown";
    EXPECT_TRUE(user.asker_pumps);
    ASSERT_TRUE(picked && picked->path);
    // The first file type gave the typed name its extension.
    EXPECT_EQ(picked->path->filename(), fs::path(L"n\u00e4me.txt"));
    EXPECT_TRUE(fs::equivalent(picked->path->parent_path(), dir.path()));
  }
  {
    DialogUser user(IDCANCEL);
    EXPECT_FALSE(dialogs.pick_file("Import", "Text", {"txt"}));
    user.wait();
    EXPECT_TRUE(user.found);
  }
}

}  // namespace
}  // namespace murmex::platform::windows
