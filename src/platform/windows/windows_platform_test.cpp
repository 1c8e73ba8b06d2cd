#include "platform/windows/windows_platform.h"

#include <windows.h>

#include <ctime>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "common/testing/test_files.h"
#include "common/thread.h"
#include "common/utf8_path.h"
#include "platform/script_conversion_data.h"
#include "platform/spell_dictionary_files.h"
#include "platform/thread_naming.h"
#include "platform/windows/wide.h"

namespace murmex::platform::windows {
namespace {

namespace fs = std::filesystem;

class FixedEnvironment : public Environment {
 public:
  explicit FixedEnvironment(std::map<std::string, std::string> values) : values_(std::move(values)) {}
  std::optional<std::string> get(std::string_view name) const override {
    auto found = values_.find(std::string(name));
    if (found == values_.end()) return std::nullopt;
    return found->second;
  }

 private:
  std::map<std::string, std::string> values_;
};

TEST(WindowsPlatform, FoldersComeFromTheVariablesElseTheKnownFolders) {
  const std::string roaming = "C:\\Users\\\xC3\xA9lise\\AppData\\Roaming";
  KnownFolders set(std::make_shared<FixedEnvironment>(std::map<std::string, std::string>{
      {"APPDATA", roaming}, {"LOCALAPPDATA", "relative\\is\\ignored"}, {"USERPROFILE", "C:\\Users\\x"}}));
  auto data = set.app_data_dir("com.murmex.app");
  ASSERT_TRUE(data.ok()) << data.error();
  EXPECT_EQ(utf8_path(*data), roaming + "\\com.murmex.app");
  auto logs = set.app_log_dir("com.murmex.app");
  ASSERT_TRUE(logs.ok()) << logs.error();
  EXPECT_TRUE(logs->is_absolute()) << utf8_path(*logs);
  EXPECT_EQ(logs->filename(), "logs");
  EXPECT_EQ(logs->parent_path().filename(), "com.murmex.app");
  EXPECT_EQ(set.home_dir().value(), fs::path("C:\\Users\\x"));
  for (const char* bad : {"", "..", "a\\b", "a/b", "c:x", "a|b"}) {
    EXPECT_FALSE(set.app_data_dir(bad).ok()) << bad;
  }
  // Without the variables the known folders answer.
  KnownFolders unset(std::make_shared<FixedEnvironment>(std::map<std::string, std::string>{}));
  auto known = unset.app_data_dir("com.murmex.app");
  ASSERT_TRUE(known.ok()) << known.error();
  EXPECT_TRUE(known->is_absolute());
}

TEST(WindowsPlatform, EnvironmentAndExecutableArePassedInUtf8) {
  const std::string value = "\xE6\x97\xA5\xE6\x9C\xAC \xC3\xA9";
  ASSERT_TRUE(::SetEnvironmentVariableW(L"MURMEX_WIDE_TEST", to_wide(value).c_str()));
  ProcessEnvironment env;
  EXPECT_EQ(env.get("MURMEX_WIDE_TEST"), value);
  ASSERT_TRUE(::SetEnvironmentVariableW(L"MURMEX_WIDE_TEST", L""));
  EXPECT_EQ(env.get("MURMEX_WIDE_TEST"), "");
  ::SetEnvironmentVariableW(L"MURMEX_WIDE_TEST", nullptr);
  EXPECT_EQ(env.get("MURMEX_WIDE_TEST"), std::nullopt);
  auto exe = ModulePath().executable_path();
  ASSERT_TRUE(exe.ok()) << exe.error();
  EXPECT_TRUE(fs::equivalent(*exe, fs::path(MURMEX_TEST_EXE)));
}

// Windows has no system copy of either: both come from the program's own
// resource folder, wherever it was installed, never from a path compiled in
// on the build machine.
TEST(WindowsPlatform, DictionaryAndScriptDataComeFromTheResourceFolder) {
  test_support::ScratchDir scratch("murmex-resources");
  const fs::path root = scratch.path() / path_from_utf8("Programme \xE6\x97\xA5");
  fs::create_directories(root / "resources" / "opencc");
  fs::create_directories(root / "resources" / "hunspell");
  std::wstring saved(32768, L'\0');
  const DWORD saved_length = ::GetEnvironmentVariableW(L"MURMEX_RESOURCE_DIR", saved.data(), 32768);
  saved.resize(saved_length);
  ASSERT_TRUE(::SetEnvironmentVariableW(L"MURMEX_RESOURCE_DIR", root.c_str()));
  const fs::path opencc = script_conversion_data_folder();
  const SpellDictionaryFiles dictionary = english_dictionary_files();
  ::SetEnvironmentVariableW(L"MURMEX_RESOURCE_DIR", saved_length == 0 ? nullptr : saved.c_str());
  EXPECT_TRUE(fs::equivalent(opencc, root / "resources" / "opencc")) << utf8_path(opencc);
  EXPECT_EQ(dictionary.words.parent_path().parent_path().parent_path(), opencc.parent_path().parent_path());
  EXPECT_EQ(dictionary.words.filename(), "en_US.dic");
}

// The offset agrees with the C runtime's own reading of the zone.
TEST(WindowsPlatform, LocalTimeOffsetMatchesTheRuntimesLocalTime) {
  SystemLocalTime zone;
  for (std::int64_t instant : {0LL, 1700000000LL, 1720000000LL, 1735689600LL}) {
    const std::time_t t = static_cast<std::time_t>(instant);
    std::tm local{};
    ASSERT_EQ(::localtime_s(&local, &t), 0);
    const std::time_t as_utc = ::_mkgmtime(&local);
    EXPECT_EQ(zone.utc_offset_at(instant), static_cast<std::int32_t>(as_utc - t)) << instant;
  }
}

TEST(WindowsPlatform, TheSystemSeesTheCutThreadName) {
  using GetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  auto get_description = reinterpret_cast<GetThreadDescriptionFn>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  if (get_description == nullptr) GTEST_SKIP() << "this system keeps no thread descriptions";
  install_thread_naming();
  std::string os_name;
  auto thread = spawn_named("murmex-field-injector", [&] {
    wchar_t* text = nullptr;
    if (SUCCEEDED(get_description(::GetCurrentThread(), &text)) && text != nullptr) {
      os_name = from_wide(text);
      ::LocalFree(text);
    }
  });
  ASSERT_TRUE(thread.ok()) << thread.error();
  ASSERT_TRUE(thread->join().ok());
  set_os_thread_name_hook(nullptr);
  EXPECT_EQ(os_name, "murmex-field-in");
}

}  // namespace
}  // namespace murmex::platform::windows
