// The Windows form of the checks that what the program writes is the user's
// alone. Windows keeps an access list instead of permission bits: a file or
// folder counts as private ("0600" and "0700", as on POSIX systems) when its
// list is protected from inheritance and lets in the current user alone.
#include "common/testing/private_files.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

namespace murmex::test_support {
namespace fs = std::filesystem;

// Windows has no creation mask.
ScopedUmask::ScopedUmask(mode_t mask) : saved_(mask) {}
ScopedUmask::~ScopedUmask() = default;

namespace {

bool is_current_user(PSID sid) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  char buffer[256];
  DWORD size = sizeof buffer;
  const bool read = ::GetTokenInformation(token, TokenUser, buffer, size, &size);
  ::CloseHandle(token);
  return read && ::EqualSid(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, sid);
}

}  // namespace

std::string permission_bits(const fs::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return "missing";
  const bool folder = attributes & FILE_ATTRIBUTE_DIRECTORY;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  std::wstring name = path.wstring();
  if (::GetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                              &descriptor) != ERROR_SUCCESS) {
    return "unreadable";
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ::GetSecurityDescriptorControl(descriptor, &control, &revision);
  bool user_alone = dacl != nullptr && (control & SE_DACL_PROTECTED) && dacl->AceCount == 1;
  if (user_alone) {
    void* ace = nullptr;
    user_alone = ::GetAce(dacl, 0, &ace) && static_cast<ACE_HEADER*>(ace)->AceType == ACCESS_ALLOWED_ACE_TYPE &&
                 is_current_user(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart);
  }
  std::string shown;
  if (!user_alone) {
    // The list itself, to show what else it lets in.
    wchar_t* text = nullptr;
    if (::ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                               &text, nullptr)) {
      for (const wchar_t* c = text; *c; ++c) shown.push_back(*c < 0x80 ? static_cast<char>(*c) : '?');
      ::LocalFree(text);
    }
  }
  ::LocalFree(descriptor);
  if (!user_alone) return "open to others: " + shown;
  return folder ? "0700" : "0600";
}

Result<std::vector<std::string>> open_to_another_user(const std::vector<fs::path>& /*paths*/) {
  return Error{"acting as another user needs a second account, which a test cannot make here"};
}

namespace {

// Wine keeps no access list of its own for a file (it maps the Unix
// permission bits): any list a program sets reads back as wine's default
// one (SYSTEM, the user, and everyone reading folders). The smallest case of
// it: a file made in `folder` with a protected list of one entry.
bool access_lists_are_kept(const fs::path& folder) {
  PSECURITY_DESCRIPTOR wanted = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;WD)", SDDL_REVISION_1, &wanted, nullptr)) {
    return true;
  }
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), wanted, FALSE};
  const fs::path probe = folder / ".access-list-probe";
  HANDLE file = ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ::LocalFree(wanted);
  if (file == INVALID_HANDLE_VALUE) return true;
  ::CloseHandle(file);
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR read = nullptr;
  std::wstring name = probe.wstring();
  bool kept = true;
  if (::GetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                              &read) == ERROR_SUCCESS) {
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ::GetSecurityDescriptorControl(read, &control, &revision);
    kept = (control & SE_DACL_PROTECTED) != 0;
    ::LocalFree(read);
  }
  ::DeleteFileW(probe.c_str());
  return kept;
}

}  // namespace

void expect_private(const std::vector<fs::path>& folders, const std::vector<fs::path>& files) {
  const fs::path probed = !folders.empty() ? folders.front() : files.empty() ? fs::path() : files.front().parent_path();
  if (!probed.empty() && !access_lists_are_kept(probed)) {
    GTEST_SKIP() << "this system keeps no access lists (wine): a file made with a protected list reads back "
                    "with the system's default one";
  }
  for (const auto& folder : folders) EXPECT_EQ(permission_bits(folder), "0700") << folder;
  for (const auto& file : files) EXPECT_EQ(permission_bits(file), "0600") << file;
}

void expect_users_alone(const std::vector<fs::path>& folders, const std::vector<fs::path>& files) {
  expect_private(folders, files);
  if (::testing::Test::IsSkipped()) return;
  GTEST_SKIP() << "another user's access: " << open_to_another_user({}).error();
}

}  // namespace murmex::test_support
