// The file dialogs: what a request sets a dialog to, and that the system's
// dialog (wine's) takes those settings and names picked files by path. Showing one needs a user; that is left to a real desktop.
#include "platform/windows/windows_file_dialog.h"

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
    EXPECT_EQ(settings.file_types, (std::vector<std::pair<std::wstring, std::wstring>>{
                                       {L"Markdown", L"*.md"}, {L"Text", L"*.txt;*.text"}}));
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
  ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileDialog,
                                            dialog.put_void()));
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

}  // namespace
}  // namespace murmex::platform::windows
