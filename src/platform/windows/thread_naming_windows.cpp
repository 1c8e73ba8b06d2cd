#include "platform/thread_naming.h"

#include <windows.h>

#include "common/thread.h"
#include "platform/windows/wide.h"

namespace murmex::platform {
namespace {

using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);

// Windows 10 1607 and later have it; mingw's import libraries do not declare
// it, and older systems lack it: looked up once, and naming is skipped without it.
SetThreadDescriptionFn set_thread_description() {
  static const SetThreadDescriptionFn function = [] {
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    return kernel != nullptr
               ? reinterpret_cast<SetThreadDescriptionFn>(
                     reinterpret_cast<void*>(::GetProcAddress(kernel, "SetThreadDescription")))
               : nullptr;
  }();
  return function;
}

}  // namespace

void install_thread_naming() {
  set_os_thread_name_hook([](const char* os_name) {
    if (auto describe = set_thread_description()) describe(::GetCurrentThread(), windows::to_wide(os_name).c_str());
  });
}

}  // namespace murmex::platform
