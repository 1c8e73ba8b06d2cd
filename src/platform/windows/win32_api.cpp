#include "platform/windows/win32_api.h"

#include <fmt/core.h>

#include "common/unicode.h"
#include "platform/windows/wide_text.h"

namespace murmex::platform::windows {

std::string system_error_text(unsigned long code) {
  wchar_t* buffer = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string message;
  if (length > 0 && buffer != nullptr)
    message = std::string(unicode::trim(from_wide(std::wstring_view(buffer, length))));
  if (buffer != nullptr) LocalFree(buffer);
  if (message.empty()) return fmt::format("system error 0x{:x}", code);
  return fmt::format("{} (0x{:x})", message, code);
}

std::string last_error_text() { return system_error_text(GetLastError()); }

}  // namespace murmex::platform::windows
