#include "platform/windows/win_io.h"

#include <aclapi.h>
#include <sddl.h>

#include <mutex>
#include <set>
#include <string>

#include "common/log.h"
#include "common/utf8_path.h"
#include "platform/windows/wide.h"

namespace murmex::platform::windows {
namespace fs = std::filesystem;

Error path_error(std::string_view what, const fs::path& path) {
  const DWORD code = ::GetLastError();
  return make_error("{} {}: {}", what, utf8_path(path), system_error_text(code));
}

std::wstring token_user_sid(HANDLE token) {
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::string buffer(size, '\0');
  if (size == 0 || !::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return {};
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) return {};
  std::wstring sid(text);
  ::LocalFree(text);
  return sid;
}

namespace {

// The current user's SID as text ("S-1-5-21-..."); empty when it cannot be read.
std::wstring current_user_sid() {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
  Handle token(raw);
  return token_user_sid(token.get());
}

// Made once and kept: every private file and folder of the run shares them.
struct PrivateSecurity {
  SECURITY_ATTRIBUTES file{};
  SECURITY_ATTRIBUTES folder{};
  bool ok = false;
};

const PrivateSecurity& private_security() {
  static const PrivateSecurity* security = [] {
    auto* made = new PrivateSecurity;
    const std::wstring sid = current_user_sid();
    if (sid.empty()) return made;
    PSECURITY_DESCRIPTOR file = nullptr;
    PSECURITY_DESCRIPTOR folder = nullptr;
    // P: protected, nothing inherited from above; FA: full access; OICI: the
    // folder's entries inherit the same.
    const std::wstring file_sddl = L"D:P(A;;FA;;;" + sid + L")";
    const std::wstring folder_sddl = L"D:P(A;OICI;FA;;;" + sid + L")";
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(file_sddl.c_str(), SDDL_REVISION_1, &file, nullptr) ||
        !::ConvertStringSecurityDescriptorToSecurityDescriptorW(folder_sddl.c_str(), SDDL_REVISION_1, &folder,
                                                                nullptr)) {
      return made;
    }
    made->file = SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), file, FALSE};
    made->folder = SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), folder, FALSE};
    made->ok = true;
    return made;
  }();
  return *security;
}

void warn_once_kept_open(const fs::path& path, DWORD code) {
  static std::mutex mutex;
  static std::set<fs::path> warned;
  {
    std::lock_guard lock(mutex);
    if (!warned.insert(path).second) return;
  }
  LOG_WARN("murmex_app_lib::platform",
           "Cannot make {} private ({}): its file system keeps no permissions, so it stays "
           "open to whoever can reach that drive",
           utf8_path(path), system_error_text(code));
}

}  // namespace

SECURITY_ATTRIBUTES* private_attributes(bool folder) {
  const PrivateSecurity& security = private_security();
  if (!security.ok) return nullptr;
  return const_cast<SECURITY_ATTRIBUTES*>(folder ? &security.folder : &security.file);
}

Status make_private(const fs::path& path, bool folder) {
  SECURITY_ATTRIBUTES* attributes = private_attributes(folder);
  if (attributes == nullptr)
    return make_error("cannot make private {}: the current user cannot be read", utf8_path(path));
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  ::GetSecurityDescriptorDacl(attributes->lpSecurityDescriptor, &present, &dacl, &defaulted);
  std::wstring name = path.wstring();
  const DWORD code = ::SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                             DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                             nullptr, dacl, nullptr);
  if (code == ERROR_SUCCESS) return {};
  if (code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION) {
    warn_once_kept_open(path, code);
    return {};
  }
  return make_error("cannot make private {}: {}", utf8_path(path), system_error_text(code));
}

Status create_missing_folders(const fs::path& folder) {
  if (folder.empty()) return {};
  const DWORD attributes = ::GetFileAttributesW(folder.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return {};
    return make_error("cannot create {}: something that is not a folder is in the way", utf8_path(folder));
  }
  const DWORD missing = ::GetLastError();
  if (missing != ERROR_FILE_NOT_FOUND && missing != ERROR_PATH_NOT_FOUND) {
    ::SetLastError(missing);
    return path_error("cannot create", folder);
  }
  const fs::path parent = folder.parent_path();
  if (!parent.empty() && parent != folder) {
    if (auto created = create_missing_folders(parent); !created) return created;
  }
  if (::CreateDirectoryW(folder.c_str(), private_attributes(true))) return {};
  if (::GetLastError() != ERROR_ALREADY_EXISTS) return path_error("cannot create", folder);
  const DWORD now = ::GetFileAttributesW(folder.c_str());
  if (now != INVALID_FILE_ATTRIBUTES && (now & FILE_ATTRIBUTE_DIRECTORY)) return {};
  return make_error("cannot create {}: something that is not a folder is in the way", utf8_path(folder));
}

bool write_all(HANDLE handle, const void* data, std::size_t size, std::size_t* written) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::size_t done = 0;
  bool ok = true;
  while (done < size) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
    DWORD n = 0;
    if (!::WriteFile(handle, bytes + done, chunk, &n, nullptr)) {
      ok = false;
      break;
    }
    done += n;
  }
  if (written) *written = done;
  return ok;
}

Handle create_new(const fs::path& path) {
  return Handle(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, private_attributes(false), CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
}

}  // namespace murmex::platform::windows
