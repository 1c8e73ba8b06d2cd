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
  if (::GetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &descriptor) != ERROR_SUCCESS) {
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
  ::LocalFree(descriptor);
  if (!user_alone) return "open to others";
  return folder ? "0700" : "0600";
}

Result<std::vector<std::string>> open_to_another_user(const std::vector<fs::path>& /*paths*/) {
  return Error{"acting as another user needs a second account, which a test cannot make here"};
}

void expect_users_alone(const std::vector<fs::path>& folders, const std::vector<fs::path>& files) {
  for (const auto& folder : folders) EXPECT_EQ(permission_bits(folder), "0700") << folder;
  for (const auto& file : files) EXPECT_EQ(permission_bits(file), "0600") << file;
  GTEST_SKIP() << "another user's access: " << open_to_another_user({}).error();
}

}  // namespace murmex::test_support
