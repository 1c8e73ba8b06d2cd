#include "platform/sim/sim_platform.h"

#include <gtest/gtest.h>

namespace murmex::platform::sim {
namespace {

TEST(SimDesktop, FoldersFollowTheRootsAndFailUntilSet) {
  SimDesktop desktop;
  auto data = desktop.app_data_dir("com.murmex.app");
  auto logs = desktop.app_log_dir("com.murmex.app");
  EXPECT_FALSE(data.ok());
  EXPECT_FALSE(logs.ok());
  EXPECT_FALSE(desktop.home_dir().ok());

  desktop.set_home_dir("/home/u");
  EXPECT_EQ(*desktop.home_dir(), "/home/u");
  desktop.set_data_root("/home/u/AppData/Roaming");
  desktop.set_log_root("/home/u/AppData/Local");
  EXPECT_EQ(*desktop.app_data_dir("com.murmex.app"), "/home/u/AppData/Roaming/com.murmex.app");
  EXPECT_EQ(*desktop.app_log_dir("com.murmex.app"), "/home/u/AppData/Local/com.murmex.app/logs");
}

TEST(SimDesktop, ExecutablePathCanBeSetOrFail) {
  SimDesktop desktop;
  EXPECT_FALSE(desktop.executable_path().ok());
  desktop.set_executable_path("/opt/murmex/murmex");
  EXPECT_EQ(*desktop.executable_path(), "/opt/murmex/murmex");
  desktop.fail_executable_path("no such process");
  auto failed = desktop.executable_path();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "no such process");
}

TEST(SimDesktop, EnvironmentAndLanguages) {
  SimDesktop desktop;
  EXPECT_EQ(desktop.get("HOME"), std::nullopt);
  desktop.set_env({{"HOME", "/home/u"}, {"LANG", "de_DE.UTF-8"}});
  desktop.set_env_var("EMPTY", "");
  EXPECT_EQ(desktop.get("HOME"), "/home/u");
  EXPECT_EQ(desktop.get("EMPTY"), "");  // set but empty is not unset
  desktop.unset_env_var("HOME");
  EXPECT_EQ(desktop.get("HOME"), std::nullopt);
  EXPECT_EQ(desktop.get("LANG"), "de_DE.UTF-8");

  EXPECT_EQ(*desktop.preferred_ui_languages(), std::vector<std::string>{"en-US"});
  desktop.set_preferred_languages({"zh_TW", "en-GB"});
  EXPECT_EQ(*desktop.preferred_ui_languages(), (std::vector<std::string>{"zh_TW", "en-GB"}));
  desktop.fail_preferred_languages("locale service down");
  auto failed = desktop.preferred_ui_languages();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "locale service down");
}

TEST(SimDesktop, SecretsRoundTripWithoutShowingThePlainText) {
  SimDesktop desktop;
  const std::string secrets[] = {"", "sk-live-0123456789abcdef", std::string("a\0b\xff", 4), "cl\xc3\xa9 \xf0\x9f\x94\x91"};
  for (const auto& plain : secrets) {
    auto sealed = desktop.protect(plain);
    ASSERT_TRUE(sealed.ok());
    if (plain.size() > 3) {
      EXPECT_EQ(sealed->find(plain), std::string::npos);
    }
    auto opened = desktop.unprotect(*sealed);
    ASSERT_TRUE(opened.ok()) << opened.error();
    EXPECT_EQ(*opened, plain);
  }
}

TEST(SimDesktop, SecretsRefuseForeignOrAlteredBytes) {
  SimDesktop desktop;
  auto sealed = desktop.protect("sk-live-0123456789abcdef");
  ASSERT_TRUE(sealed.ok());
  std::string altered = *sealed;
  altered.back() = static_cast<char>(altered.back() ^ 1);
  for (const std::string& bad : {std::string(), std::string("sk-live-0123456789abcdef"), altered,
                                 sealed->substr(0, 10)}) {
    EXPECT_FALSE(desktop.unprotect(bad).ok()) << bad;
  }
}

TEST(SimDesktop, SecretProtectionCanBeToldToFail) {
  SimDesktop desktop;
  auto sealed = desktop.protect("key");
  ASSERT_TRUE(sealed.ok());
  desktop.fail_secret_protection("The system cannot protect data now.");
  auto p = desktop.protect("key");
  auto u = desktop.unprotect(*sealed);
  ASSERT_FALSE(p.ok());
  ASSERT_FALSE(u.ok());
  EXPECT_EQ(p.error(), "The system cannot protect data now.");
  EXPECT_EQ(u.error(), "The system cannot protect data now.");
  desktop.restore_secret_protection();
  EXPECT_EQ(*desktop.unprotect(*sealed), "key");
}

TEST(SimDesktop, PlatformBundleIsTheOneDesktop) {
  auto desktop = std::make_shared<SimDesktop>();
  Platform platform = make_platform(desktop);
  desktop->set_executable_path("/x/murmex");
  desktop->set_env_var("A", "1");
  desktop->set_data_root("/data");
  desktop->set_preferred_languages({"fr"});
  EXPECT_EQ(*platform.process->executable_path(), "/x/murmex");
  EXPECT_EQ(platform.environment->get("A"), "1");
  EXPECT_EQ(*platform.paths->app_data_dir("id"), "/data/id");
  EXPECT_EQ(*platform.locale->preferred_ui_languages(), std::vector<std::string>{"fr"});
  EXPECT_EQ(*platform.secrets->unprotect(*desktop->protect("s")), "s");
}

}  // namespace
}  // namespace murmex::platform::sim
