#include "platform/windows/wide.h"

#include <windows.h>

#include <cstdint>

#include <fmt/core.h>

namespace murmex::platform::windows {

std::wstring to_wide(std::string_view text) {
  if (text.empty()) return {};
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string from_wide(std::wstring_view text) {
  if (text.empty()) return {};
  const int size =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size, nullptr, nullptr);
  return narrow;
}

std::string system_error_text(unsigned long code) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length == 0 || buffer == nullptr) return fmt::format("error {}", code);
  std::wstring_view text(buffer, length);
  while (!text.empty() &&
         (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.')) {
    text.remove_suffix(1);
  }
  std::string narrow = from_wide(text);
  ::LocalFree(buffer);
  if (narrow.empty()) return fmt::format("error {}", code);
  return narrow;
}

std::string hresult_text(long result) {
  return fmt::format("{} (0x{:08X})", system_error_text(static_cast<unsigned long>(result)),
                     static_cast<std::uint32_t>(result));
}

Error last_error(std::string_view what) {
  const DWORD code = ::GetLastError();
  return make_error("{}: {}", what, system_error_text(code));
}

}  // namespace murmex::platform::windows
