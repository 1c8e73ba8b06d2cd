#include "platform/windows/windows_session_services.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace murmex::platform::windows {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// What is sealed opens again for the same program, whatever its bytes; the
// sealed form does not carry the secret in the clear.
TEST(DpapiSecretsTest, SealedSecretsOpenAgainForTheSameProgram) {
  const DpapiSecrets secrets("com.murmex.test");
  for (const std::string& plain :
       {std::string(), std::string("sk-live-4f9a"), std::string("\0binary\xff\0", 9), std::string(100000, 'k')}) {
    SCOPED_TRACE(plain.size());
    auto sealed = secrets.protect(plain);
    ASSERT_TRUE(sealed) << sealed.error();
    if (!plain.empty()) {
      EXPECT_THAT(*sealed, Not(HasSubstr(plain)));
    }
    auto opened = secrets.unprotect(*sealed);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(*opened, plain);
  }
}

// Another program's identifier, a damaged copy and bytes that were never
// sealed do not open.
TEST(DpapiSecretsTest, WhatWasNotSealedByThisProgramDoesNotOpen) {
  const DpapiSecrets secrets("com.murmex.test");
  auto sealed = secrets.protect("the hub token");
  ASSERT_TRUE(sealed);
  EXPECT_FALSE(DpapiSecrets("com.other.program").unprotect(*sealed));
  std::string damaged = *sealed;
  damaged[damaged.size() - 1] = static_cast<char>(damaged.back() ^ 0x5A);
  EXPECT_FALSE(secrets.unprotect(damaged));
  auto never = secrets.unprotect("plain bytes");
  ASSERT_FALSE(never);
  EXPECT_THAT(never.error(), HasSubstr("cannot open the sealed secret"));
  EXPECT_FALSE(secrets.unprotect(""));
}

// Language names as the system writes them, most preferred first.
TEST(WindowsLocaleTest, PreferredLanguagesAreLanguageNames) {
  auto languages = WindowsLocale().preferred_ui_languages();
  ASSERT_TRUE(languages) << languages.error();
  ASSERT_FALSE(languages->empty());
  for (const auto& name : *languages) {
    EXPECT_GE(name.size(), 2U) << name;
    EXPECT_EQ(name.find_first_of("_\0 ", 0, 3), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace murmex::platform::windows
