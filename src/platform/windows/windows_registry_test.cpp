// The registry of the wine prefix (or of the machine's user): each test
// writes under keys of its own and removes them again.
#include "platform/windows/windows_registry.h"

#include <cstring>
#include <vector>

#include <fmt/core.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/consent.h"
#include "platform/windows/wide.h"
#include "platform/windows/win32_api.h"

namespace murmex::platform::windows {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A key under HKCU that is gone again after the test.
class ScratchKey {
 public:
  explicit ScratchKey(std::string subkey) : subkey_(std::move(subkey)) {
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, to_wide(subkey_).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key_, nullptr),
              ERROR_SUCCESS);
  }
  ~ScratchKey() {
    RegCloseKey(key_);
    RegDeleteTreeW(HKEY_CURRENT_USER, to_wide(subkey_).c_str());
  }
  const std::string& subkey() const { return subkey_; }
  void set(const char* name, DWORD type, const void* data, std::size_t size) {
    ASSERT_EQ(
        RegSetValueExW(key_, to_wide(name).c_str(), 0, type, static_cast<const BYTE*>(data), static_cast<DWORD>(size)),
        ERROR_SUCCESS);
  }
  void set_wide(const char* name, DWORD type, std::wstring_view units) {
    set(name, type, units.data(), units.size() * sizeof(wchar_t));
  }

 private:
  std::string subkey_;
  HKEY key_ = nullptr;
};

std::optional<bool> enabled(const Autostart& autostart) {
  auto answer = autostart.is_enabled();
  EXPECT_TRUE(answer) << answer.error();
  return answer ? std::optional<bool>(*answer) : std::nullopt;
}

std::string scratch_name(std::string_view what) { return fmt::format("{}{}", what, GetCurrentProcessId()); }

// Every kind of value reads as its kind; text as UTF-8, also without its
// terminating NUL; a missing key or value is nothing.
TEST(WindowsRegistryTest, ReadsEveryKindOfValue) {
  ScratchKey key(R"(Software\MurmexTests\)" + scratch_name("values"));
  key.set_wide("text", REG_SZ, std::wstring_view(L"Gr\u00fc\u00dfe\0", 6));
  key.set_wide("unterminated", REG_SZ, L"allow");
  key.set_wide("expandable", REG_EXPAND_SZ, std::wstring_view(L"%TEMP%\\x\0", 9));
  key.set_wide("list", REG_MULTI_SZ, std::wstring_view(L"one\0two\0\0", 9));
  const std::uint32_t dword = 7;
  key.set("dword", REG_DWORD, &dword, 4);
  const std::uint64_t qword = 1ULL << 40;
  key.set("qword", REG_QWORD, &qword, 8);
  const std::uint8_t binary[] = {1, 0, 3};
  key.set("binary", REG_BINARY, binary, 3);

  WindowsRegistry registry;
  auto read = [&](const char* name) {
    auto value = registry.read_value(RegistryRoot::CurrentUser, key.subkey(), name);
    EXPECT_TRUE(value) << value.error();
    return value ? *value : std::nullopt;
  };
  auto text = read("text");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->kind, RegistryValue::Kind::Text);
  EXPECT_EQ(text->text,
            "Gr\xC3\xBC\xC3\x9F"
            "e");
  EXPECT_EQ(read("unterminated")->text, "allow");
  EXPECT_EQ(read("expandable")->kind, RegistryValue::Kind::ExpandableText);
  EXPECT_EQ(read("expandable")->text, "%TEMP%\\x");
  EXPECT_THAT(read("list")->text_list, ElementsAre("one", "two"));
  EXPECT_EQ(read("dword")->kind, RegistryValue::Kind::Dword);
  EXPECT_EQ(read("dword")->number, 7U);
  EXPECT_EQ(read("qword")->kind, RegistryValue::Kind::Qword);
  EXPECT_EQ(read("qword")->number, 1ULL << 40);
  EXPECT_EQ(read("binary")->kind, RegistryValue::Kind::Binary);
  EXPECT_THAT(read("binary")->bytes, ElementsAre(1, 0, 3));
  EXPECT_FALSE(read("absent"));
  auto no_key = registry.read_value(RegistryRoot::CurrentUser, key.subkey() + R"(\absent)", "Value");
  ASSERT_TRUE(no_key);
  EXPECT_FALSE(*no_key);
  auto no_machine_key = registry.read_value(RegistryRoot::LocalMachine, R"(Software\MurmexTests\absent)", "Value");
  ASSERT_TRUE(no_machine_key);
  EXPECT_FALSE(*no_machine_key);
}

// The microphone switches read through this registry: text in any case,
// anything else unknown.
TEST(WindowsRegistryTest, ConsentValuesReadFromTheRegistry) {
  ScratchKey key(R"(Software\MurmexTests\)" + scratch_name("consent"));
  WindowsRegistry registry;
  struct Case {
    DWORD type;
    std::wstring text;
    PermissionAccess expected;
  };
  const Case cases[] = {{REG_SZ, L"Deny", PermissionAccess::Denied},
                        {REG_SZ, L"ALLOW", PermissionAccess::Allowed},
                        {REG_SZ, L"Prompt", PermissionAccess::Unknown},
                        {REG_BINARY, L"allow", PermissionAccess::Unknown}};
  for (const auto& c : cases) {
    key.set_wide("Value", c.type, std::wstring_view(c.text.c_str(), c.text.size() + 1));
    EXPECT_EQ(read_consent_value(registry, RegistryRoot::CurrentUser, key.subkey()), c.expected);
  }
  EXPECT_EQ(read_consent_value(registry, RegistryRoot::CurrentUser, key.subkey() + R"(\NonPackaged)"),
            PermissionAccess::Unknown);
}

// The scheme's key for the user names the program with the link as its
// argument; a bad scheme or a relative program is refused; the links the
// program was started with are its own schemes' only.
TEST(WindowsRegistryTest, RegistersTheUrlSchemeForTheUser) {
  const std::string scheme = scratch_name("murmex-test-");
  ScratchKey cleanup(R"(Software\Classes\)" + scheme);
  WindowsDeepLinks links({"murmex"}, {"C:\\murmex.exe", "MURMEX://open?x=1", "--minimized", "https://example.org/"});
  EXPECT_FALSE(links.registered_command(scheme));
  const std::filesystem::path program = L"C:\\Program Files\\Murmex \u00e9\\murmex.exe";
  ASSERT_TRUE(links.register_scheme(scheme, program));
  EXPECT_EQ(links.registered_command(scheme), "\"C:\\Program Files\\Murmex \xC3\xA9\\murmex.exe\" \"%1\"");

  WindowsRegistry registry;
  auto marker = registry.read_value(RegistryRoot::CurrentUser, cleanup.subkey(), "URL Protocol");
  ASSERT_TRUE(marker && *marker);
  EXPECT_EQ((*marker)->text, "");
  EXPECT_EQ((*registry.read_value(RegistryRoot::CurrentUser, cleanup.subkey(), ""))->text, "URL:" + scheme);

  EXPECT_THAT(links.register_scheme("1bad scheme", program).error(), HasSubstr("is not a URL scheme"));
  EXPECT_FALSE(links.register_scheme(scheme, "murmex.exe"));
  auto launched = links.launch_urls();
  ASSERT_TRUE(launched);
  EXPECT_THAT(*launched, ElementsAre("MURMEX://open?x=1"));
}

// Start at login: the Run value, and the system's own switch for it.
TEST(WindowsRegistryTest, StartsAtLoginThroughTheRunKey) {
  const std::string name = scratch_name("MurmexTest");
  const std::string run = R"(Software\Microsoft\Windows\CurrentVersion\Run)";
  const std::string approved = R"(Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run)";
  WindowsAutostart autostart(name, L"C:\\Murmex\\murmex.exe");
  WindowsRegistry registry;
  EXPECT_EQ(enabled(autostart), false);
  ASSERT_TRUE(autostart.enable());
  EXPECT_EQ(enabled(autostart), true);
  EXPECT_EQ((*registry.read_value(RegistryRoot::CurrentUser, run, name))->text, "\"C:\\Murmex\\murmex.exe\"");

  {
    ScratchKey switches(approved);
    const std::uint8_t off[12] = {3};
    switches.set(name.c_str(), REG_BINARY, off, sizeof off);
    EXPECT_EQ(enabled(autostart), false) << "switched off in the system's settings";
    ASSERT_TRUE(autostart.enable());
    EXPECT_EQ(enabled(autostart), true);
    EXPECT_FALSE(*registry.read_value(RegistryRoot::CurrentUser, approved, name));
  }

  ASSERT_TRUE(autostart.disable());
  EXPECT_EQ(enabled(autostart), false);
  EXPECT_FALSE(*registry.read_value(RegistryRoot::CurrentUser, run, name));
  EXPECT_TRUE(autostart.disable());
}

}  // namespace
}  // namespace murmex::platform::windows
