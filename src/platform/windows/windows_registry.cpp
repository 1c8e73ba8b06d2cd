#include "platform/windows/windows_registry.h"

#include <cstring>
#include <utility>

#include <fmt/core.h>

#include "platform/windows/wide.h"
#include "platform/windows/win32_api.h"

namespace murmex::platform::windows {
namespace {

constexpr std::string_view kRunKey = R"(Software\Microsoft\Windows\CurrentVersion\Run)";
constexpr std::string_view kStartupApprovedKey =
    R"(Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run)";

HKEY root_key(RegistryRoot root) { return root == RegistryRoot::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }

// An open key, closed when it goes.
class Key {
 public:
  Key() = default;
  explicit Key(HKEY key) : key_(key) {}
  Key(Key&& other) noexcept : key_(std::exchange(other.key_, nullptr)) {}
  Key& operator=(Key&& other) noexcept {
    std::swap(key_, other.key_);
    return *this;
  }
  ~Key() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

std::string key_name(HKEY root, std::string_view subkey) {
  return fmt::format("{}\\{}", root == HKEY_CURRENT_USER ? "HKCU" : "HKLM", subkey);
}

// Nothing when the key does not exist.
Result<std::optional<Key>> open_key(HKEY root, std::string_view subkey, REGSAM access) {
  HKEY key = nullptr;
  const LSTATUS status = RegOpenKeyExW(root, to_wide(subkey).c_str(), 0, access, &key);
  if (status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND) return std::optional<Key>();
  if (status != ERROR_SUCCESS)
    return make_error("cannot open the registry key {}: {}", key_name(root, subkey), system_error_text(status));
  return std::optional<Key>(Key(key));
}

Result<Key> create_key(HKEY root, std::string_view subkey) {
  HKEY key = nullptr;
  const LSTATUS status = RegCreateKeyExW(root, to_wide(subkey).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                         KEY_SET_VALUE | KEY_QUERY_VALUE, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS)
    return make_error("cannot create the registry key {}: {}", key_name(root, subkey), system_error_text(status));
  return Key(key);
}

Status set_text(const Key& key, std::string_view name, std::string_view text) {
  const std::wstring wide = to_wide(text);
  const LSTATUS status = RegSetValueExW(key.get(), name.empty() ? nullptr : to_wide(name).c_str(), 0, REG_SZ,
                                        reinterpret_cast<const BYTE*>(wide.c_str()),
                                        static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
  if (status != ERROR_SUCCESS)
    return make_error("cannot write the registry value {}: {}", name, system_error_text(status));
  return {};
}

// UTF-16 units of registry data: stored text need not end in its NUL.
std::wstring_view wide_units(const std::vector<std::uint8_t>& data) {
  std::wstring_view units(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
  return units;
}

std::string text_of(const std::vector<std::uint8_t>& data) {
  std::wstring_view units = wide_units(data);
  return from_wide(units.substr(0, units.find(L'\0')));
}

RegistryValue value_of(DWORD type, std::vector<std::uint8_t> data) {
  RegistryValue value;
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
      value.kind = type == REG_SZ ? RegistryValue::Kind::Text : RegistryValue::Kind::ExpandableText;
      value.text = text_of(data);
      break;
    case REG_MULTI_SZ: {
      value.kind = RegistryValue::Kind::TextList;
      std::wstring_view units = wide_units(data);
      while (!units.empty() && units.front() != L'\0') {
        const std::size_t end = std::min(units.find(L'\0'), units.size());
        value.text_list.push_back(from_wide(units.substr(0, end)));
        units.remove_prefix(std::min(end + 1, units.size()));
      }
      break;
    }
    case REG_DWORD:
      if (data.size() >= 4) {
        std::uint32_t number = 0;
        std::memcpy(&number, data.data(), 4);
        value.kind = RegistryValue::Kind::Dword;
        value.number = number;
      } else {
        value.bytes = std::move(data);
      }
      break;
    case REG_QWORD:
      if (data.size() >= 8) {
        std::memcpy(&value.number, data.data(), 8);
        value.kind = RegistryValue::Kind::Qword;
      } else {
        value.bytes = std::move(data);
      }
      break;
    case REG_BINARY:
      value.kind = RegistryValue::Kind::Binary;
      value.bytes = std::move(data);
      break;
    default: value.bytes = std::move(data);
  }
  return value;
}

Result<std::optional<RegistryValue>> read_from(HKEY root, std::string_view subkey, std::string_view value_name) {
  auto key = open_key(root, subkey, KEY_QUERY_VALUE);
  if (!key) return std::move(key).take_error();
  if (!*key) return std::optional<RegistryValue>();
  const std::wstring name = to_wide(value_name);
  // The value may grow between asking its size and reading it.
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD type = 0, size = 0;
    LSTATUS status = RegQueryValueExW((*key)->get(), name.c_str(), nullptr, &type, nullptr, &size);
    if (status == ERROR_FILE_NOT_FOUND) return std::optional<RegistryValue>();
    if (status != ERROR_SUCCESS) break;
    std::vector<std::uint8_t> data(size);
    status = RegQueryValueExW((*key)->get(), name.c_str(), nullptr, &type, data.data(), &size);
    if (status == ERROR_MORE_DATA) continue;
    if (status == ERROR_FILE_NOT_FOUND) return std::optional<RegistryValue>();
    if (status != ERROR_SUCCESS) {
      return make_error("cannot read the registry value {} of {}: {}", value_name, key_name(root, subkey),
                        system_error_text(status));
    }
    data.resize(size);
    return std::optional<RegistryValue>(value_of(type, std::move(data)));
  }
  return make_error("cannot read the registry value {} of {}", value_name, key_name(root, subkey));
}

std::string in_double_quotes(std::string_view text) { return fmt::format("\"{}\"", text); }

}  // namespace

Result<std::optional<RegistryValue>> WindowsRegistry::read_value(RegistryRoot root, std::string_view subkey,
                                                                 std::string_view value_name) const {
  return read_from(root_key(root), subkey, value_name);
}

std::string quoted_command(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::string command = in_double_quotes(from_wide(program.native()));
  for (const auto& arg : args) command += " " + in_double_quotes(arg);
  return command;
}

WindowsDeepLinks::WindowsDeepLinks(std::vector<std::string> schemes, std::vector<std::string> argv)
    : schemes_(std::move(schemes)), argv_(std::move(argv)) {}

std::optional<std::string> WindowsDeepLinks::registered_command(std::string_view scheme) const {
  auto checked = checked_url_scheme(scheme);
  if (!checked) return std::nullopt;
  const std::string subkey = fmt::format(R"(Software\Classes\{}\shell\open\command)", *checked);
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    auto value = read_from(root, subkey, "");
    if (!value) return std::nullopt;
    if (*value && (*value)->is_text()) return (*value)->text;
  }
  return std::nullopt;
}

Status WindowsDeepLinks::register_scheme(std::string_view scheme, const std::filesystem::path& program) {
  auto checked = checked_url_scheme(scheme);
  if (!checked) return std::move(checked).take_error();
  if (!program.is_absolute())
    return make_error("the program of a URL scheme must be a full path: {}", from_wide(program.native()));
  const std::string base = fmt::format(R"(Software\Classes\{})", *checked);
  auto key = create_key(HKEY_CURRENT_USER, base);
  if (!key) return std::move(key).take_error();
  if (auto set = set_text(*key, "", fmt::format("URL:{}", *checked)); !set) return set;
  if (auto set = set_text(*key, "URL Protocol", ""); !set) return set;
  auto command = create_key(HKEY_CURRENT_USER, base + R"(\shell\open\command)");
  if (!command) return std::move(command).take_error();
  return set_text(*command, "", quoted_command(program, {"%1"}));
}

Result<std::vector<std::string>> WindowsDeepLinks::launch_urls() const { return links_among(argv_, schemes_); }

void WindowsDeepLinks::on_open_urls(std::function<void(std::vector<std::string> urls)>) {}

WindowsAutostart::WindowsAutostart(std::string name, std::filesystem::path program)
    : name_(std::move(name)), program_(std::move(program)) {}

Result<bool> WindowsAutostart::is_enabled() const {
  auto entry = read_from(HKEY_CURRENT_USER, kRunKey, name_);
  if (!entry) return std::move(entry).take_error();
  if (!*entry) return false;
  // The switch's first byte is even when on (2), odd when off (3).
  auto approved = read_from(HKEY_CURRENT_USER, kStartupApprovedKey, name_);
  if (!approved) return std::move(approved).take_error();
  if (*approved && !(*approved)->bytes.empty() && ((*approved)->bytes.front() & 1) != 0) return false;
  return true;
}

Status WindowsAutostart::enable() {
  if (!program_.is_absolute()) return make_error("cannot start at login without the program's full path");
  auto key = create_key(HKEY_CURRENT_USER, kRunKey);
  if (!key) return std::move(key).take_error();
  if (auto set = set_text(*key, name_, quoted_command(program_, {})); !set) return set;
  auto approved = open_key(HKEY_CURRENT_USER, kStartupApprovedKey, KEY_SET_VALUE);
  if (approved && *approved) {
    const LSTATUS status = RegDeleteValueW((*approved)->get(), to_wide(name_).c_str());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
      return make_error("cannot switch on the start at login: {}", system_error_text(status));
  }
  return {};
}

Status WindowsAutostart::disable() {
  auto key = open_key(HKEY_CURRENT_USER, kRunKey, KEY_SET_VALUE);
  if (!key) return std::move(key).take_error();
  if (!*key) return {};
  const LSTATUS status = RegDeleteValueW((*key)->get(), to_wide(name_).c_str());
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
    return make_error("cannot remove the start at login: {}", system_error_text(status));
  return {};
}

}  // namespace murmex::platform::windows
