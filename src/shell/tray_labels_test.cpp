#include "shell/tray_labels.h"

#include <gtest/gtest.h>

namespace murmex::shell {
namespace {

TEST(TrayLabels, CodesFallBackToTheirLanguageThenToEnglish) {
  const std::pair<std::string, std::string> cases[] = {
      // {code, the quit label it gets}
      {"zh-TW", "結束"},   {"zh_TW", "退出"},      {"zh-CN", "退出"},  {"zh-Hans", "退出"}, {"zh-Hant-TW", "退出"},
      {"zh", "退出"},      {"de", "Beenden"},     {"de-DE", "Beenden"}, {"de_AT", "Beenden"},
      {"pt-BR", "Sair"},   {"en-GB", "Quit"},     {"DE", "Quit"},     {"Zh-TW", "Quit"},
      {"nb-NO", "Quit"},   {"fi-FI", "Quit"},     {"", "Quit"},       {"-de", "Quit"},      {"_de", "Quit"},
      {"ja", "終了"},      {"he", "יציאה"},
  };
  for (const auto& [code, quit] : cases) EXPECT_EQ(lookup_tray_labels(code).quit, quit) << code;
}

TEST(TrayLabels, KeepTheStoredEllipsesAndApostrophes) {
  EXPECT_EQ(lookup_tray_labels("en"), (TrayLabels{"Cancel", "Check for Updates...", "Copy Last Transcript", "Model",
                                                  "Quit", "Settings...", "Unload Model"}));
  EXPECT_EQ(lookup_tray_labels("ja").settings, "設定…");
  EXPECT_EQ(lookup_tray_labels("ar").settings, "...الإعدادات");
  EXPECT_EQ(lookup_tray_labels("ar").check_updates, "...التحقق من وجود تحديثات");
  EXPECT_EQ(lookup_tray_labels("de").settings, "Einstellungen...");
  EXPECT_EQ(lookup_tray_labels("he").settings, "הגדרות...");
  EXPECT_EQ(lookup_tray_labels("it").copy_last_transcript, "Copia l'ultima trascrizione");
  EXPECT_EQ(lookup_tray_labels("zh-TW").settings, "設定...");
}

}  // namespace
}  // namespace murmex::shell
