#include "platform/linux/xdg_deep_links_posix.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "common/testing/test_files.h"
#include "platform/sim/sim_platform.h"

namespace murmex::platform::linux_desktop {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

// A home of the test's own, with the system's folders moved into it too, so
// the machine's real associations never enter a result.
class XdgDeepLinksTest : public ::testing::Test {
 protected:
  XdgDeepLinksTest() {
    env_->set_env({{"HOME", (root_ / "home").string()},
                   {"XDG_CONFIG_DIRS", (root_ / "etc/xdg").string()},
                   {"XDG_DATA_DIRS", (root_ / "usr/share").string()},
                   {"PATH", (root_ / "usr/bin").string()}});
  }
  XdgDeepLinks links(std::vector<std::string> argv = {"/opt/murmex/murmex"}) {
    return XdgDeepLinks("com.murmex.app", {"murmex"}, std::move(argv), env_);
  }
  fs::path user_list() const { return root_ / "home/.config/mimeapps.list"; }

  test_support::ScratchDir root_{"murmex_links"};
  std::shared_ptr<sim::SimDesktop> env_ = std::make_shared<sim::SimDesktop>();
};

TEST_F(XdgDeepLinksTest, RegisteredCommandIsNoneOwnOrAnotherProgram) {
  auto deep_links = links();
  EXPECT_EQ(deep_links.registered_command("murmex"), std::nullopt);

  // Another program is the machine's default, named bare in its entry.
  write_file(root_ / "usr/share/applications/other.desktop", "[Desktop Entry]\nType=Application\nExec=other %u\n");
  write_file(root_ / "usr/bin/other", "#!/bin/sh\n");
  fs::permissions(root_ / "usr/bin/other", fs::perms::owner_all);
  write_file(root_ / "etc/xdg/mimeapps.list", "[Default Applications]\nx-scheme-handler/murmex=other.desktop\n");
  EXPECT_EQ(deep_links.registered_command("murmex"), "\"" + (root_ / "usr/bin/other").string() + "\" \"%1\"");

  // A user default whose entry is gone, or hidden, leaves the system's in force.
  write_file(user_list(), "[Default Applications]\nx-scheme-handler/murmex=gone.desktop;hidden.desktop;\n");
  write_file(root_ / "home/.local/share/applications/hidden.desktop", "[Desktop Entry]\nHidden=true\nExec=h %u\n");
  EXPECT_EQ(deep_links.registered_command("murmex"), "\"" + (root_ / "usr/bin/other").string() + "\" \"%1\"");

  const fs::path own = root_ / "opt/Dr's \"Dictation\" 100% $app/murmex";
  ASSERT_TRUE(deep_links.register_scheme("murmex", own));
  EXPECT_EQ(deep_links.registered_command("murmex"), "\"" + own.string() + "\" \"%1\"");
  EXPECT_EQ(deep_links.registered_command("MurMex"), "\"" + own.string() + "\" \"%1\"");
  EXPECT_EQ(deep_links.registered_command("other"), std::nullopt);
}

TEST_F(XdgDeepLinksTest, RegistrationWritesTheEntryAndKeepsTheUsersOtherAssociations) {
  write_file(user_list(),
             "[Added Associations]\nimage/png=viewer.desktop;\n\n"
             "[Default Applications]\ntext/html=firefox.desktop\nx-scheme-handler/murmex=old.desktop\n");
  auto deep_links = links();
  ASSERT_TRUE(deep_links.register_scheme("murmex", "/opt/murmex/murmex"));

  auto entry = read_file(root_ / "home/.local/share/applications/com.murmex.app-murmex-handler.desktop");
  EXPECT_NE(entry.find("MimeType=x-scheme-handler/murmex;\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("Exec=\"/opt/murmex/murmex\" %u\n"), std::string::npos) << entry;
  EXPECT_EQ(read_file(user_list()),
            "[Added Associations]\nimage/png=viewer.desktop;\n\n"
            "[Default Applications]\ntext/html=firefox.desktop\n"
            "x-scheme-handler/murmex=com.murmex.app-murmex-handler.desktop\n");

  EXPECT_FALSE(deep_links.register_scheme("murmex", "relative/murmex"));
  EXPECT_FALSE(deep_links.register_scheme("mur mex", "/opt/murmex/murmex"));
  env_->set_env({});
  EXPECT_FALSE(deep_links.register_scheme("murmex", "/opt/murmex/murmex")) << "no home folder to write to";
}

TEST_F(XdgDeepLinksTest, LinksAreTheArgumentsOfTheProgramsSchemes) {
  auto deep_links = links({"murmex://not-the-program-path", "--start-hidden", "MURMEX://pack?id=1", "murmex:bare",
                           "https://example.com", "murmex", "not a url"});
  auto urls = deep_links.launch_urls();
  ASSERT_TRUE(urls);
  EXPECT_EQ(*urls, (std::vector<std::string>{"MURMEX://pack?id=1", "murmex:bare"}));
}

}  // namespace
}  // namespace murmex::platform::linux_desktop
