#include "platform/linux/xdg_desktop_entry_posix.h"

#include <gtest/gtest.h>

namespace murmex::platform::linux_desktop {
namespace {

using Arguments = std::vector<std::string>;

// The program path as a desktop entry file holds it and as a reader gets it back.
TEST(DesktopEntryExec, ProgramPathSurvivesTheFileAndTheQuotingRules) {
  const std::string paths[] = {
      "/opt/murmex/murmex",
      "/home/dr smith/My Apps/murmex",
      "/opt/\"quoted\"/murmex",
      "/opt/100%/%u/murmex",
      "/opt/$HOME/`id`/murmex",
      "/opt/back\\slash/murmex",
      " /leading space",
      "/opt/tab\there/ümlaut",
  };
  for (const auto& path : paths) {
    SCOPED_TRACE(path);
    const std::string file =
        "[Desktop Entry]\nExec=" + escape_key_file_value(quote_exec_argument(path) + " %u") + "\nName=x\n";
    auto values = read_key_file_group(file, "Desktop Entry");
    ASSERT_TRUE(values.contains("Exec"));
    EXPECT_EQ(split_exec(values["Exec"], "%1"), (Arguments{path, "%1"}));
  }
}

TEST(DesktopEntryExec, LinesWrittenByOtherProgramsSplitAsALauncherSplitsThem) {
  const struct {
    const char* exec;
    std::optional<Arguments> arguments;
  } cases[] = {
      {"firefox %u", Arguments{"firefox", "%1"}},
      {"/usr/bin/app --new-window %U %i %c", Arguments{"/usr/bin/app", "--new-window", "%1"}},
      {"  app   --opt=100%%  ", Arguments{"app", "--opt=100%"}},
      {"\"/opt/my app/run\" \"\" %F", Arguments{"/opt/my app/run", "", "%1"}},
      {"\"/opt/unterminated %u", std::nullopt},
      {"\"/opt/a\"b", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exec);
    EXPECT_EQ(split_exec(c.exec, "%1"), c.arguments);
  }
}

TEST(KeyFile, GroupValuesIgnoreOtherGroupsCommentsAndTranslations) {
  const std::string file =
      "# comment\n[Other]\nExec=wrong\n[Desktop Entry]\nName[de]=Diktat\nName = Dictation \n"
      "Exec=first\nExec=second\n#Hidden=true\n";
  auto values = read_key_file_group(file, "Desktop Entry");
  EXPECT_EQ(values, (std::map<std::string, std::string, std::less<>>{{"Name", "Dictation"}, {"Exec", "first"}}));
  EXPECT_TRUE(read_key_file_group(file, "Missing").empty());
}

TEST(KeyFile, SettingOneKeyKeepsEveryOtherLine) {
  const std::string list =
      "# my associations\n"
      "[Added Associations]\n"
      "x-scheme-handler/murmex=old.desktop;\n"
      "\n"
      "[Default Applications]\n"
      "text/html=firefox.desktop\n"
      "x-scheme-handler/murmex=old.desktop\n"
      "x-scheme-handler/murmex=older.desktop\n"
      "image/png=viewer.desktop\n"
      "\n"
      "[Removed Associations]\n"
      "image/gif=viewer.desktop\n";
  EXPECT_EQ(set_key_file_value(list, "Default Applications", "x-scheme-handler/murmex", "new.desktop"),
            "# my associations\n"
            "[Added Associations]\n"
            "x-scheme-handler/murmex=old.desktop;\n"
            "\n"
            "[Default Applications]\n"
            "text/html=firefox.desktop\n"
            "x-scheme-handler/murmex=new.desktop\n"
            "image/png=viewer.desktop\n"
            "\n"
            "[Removed Associations]\n"
            "image/gif=viewer.desktop\n");

  // A key the group lacks goes after the group's last entry, not after the
  // blank line that separates it from the next group.
  EXPECT_EQ(set_key_file_value("[Default Applications]\ntext/html=a.desktop\n\n[Other]\nk=v", "Default Applications",
                               "x-scheme-handler/murmex", "new.desktop"),
            "[Default Applications]\ntext/html=a.desktop\nx-scheme-handler/murmex=new.desktop\n\n[Other]\nk=v\n");
  EXPECT_EQ(set_key_file_value("[Other]\nk=v\n", "Default Applications", "x-scheme-handler/murmex", "new.desktop"),
            "[Other]\nk=v\n\n[Default Applications]\nx-scheme-handler/murmex=new.desktop\n");
  EXPECT_EQ(set_key_file_value("", "Default Applications", "k", "v"), "[Default Applications]\nk=v\n");
}

}  // namespace
}  // namespace murmex::platform::linux_desktop
