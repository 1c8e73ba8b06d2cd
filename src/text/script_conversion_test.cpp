#include "text/script_conversion.h"

#include <gtest/gtest.h>

#include "common/testing/log_capture.h"
#include "common/testing/test_files.h"
#include "common/utf8_path.h"

namespace murmex::text {
namespace {

TEST(ScriptConversion, TheInstalledDataLoadsAndAMissingFolderIsNamed) {
  EXPECT_TRUE(verify_script_conversion_data().ok());
  test_support::ScratchDir empty;
  const auto missing = verify_script_conversion_data(empty.path());
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("tw2sp.json"), std::string::npos) << missing.error();
  EXPECT_NE(missing.error().find("libopencc-data"), std::string::npos) << missing.error();
  EXPECT_EQ(convert_to_script(ScriptVariant::Simplified, "漢語軟體"), "汉语软件");
}

// The data is opened by a name OpenCC reads as UTF-8, so a data folder whose
// name is outside ASCII (a user's profile folder often is) still loads.
TEST(ScriptConversion, DataInAFolderWithANonAsciiNameLoads) {
  test_support::ScratchDir scratch;
  const auto data = scratch.path() / path_from_utf8("Données 資料");
  std::filesystem::copy(script_conversion_data_dir(), data, std::filesystem::copy_options::recursive);
  log::ScopedCapture logs;
  EXPECT_TRUE(verify_script_conversion_data(data).ok());
  EXPECT_EQ(convert_to_script(ScriptVariant::Traditional, "汉语", data), "漢語");
  EXPECT_EQ(logs->starting_with("Failed to initialize OpenCC converter: ").size(), 0u);
}

TEST(ScriptConversion, OnlyTheTwoChineseScriptsConvertAndMissingDataPassesTheTextOn) {
  EXPECT_EQ(script_variant_for_language("zh-Hans"), ScriptVariant::Simplified);
  EXPECT_EQ(script_variant_for_language("zh-Hant"), ScriptVariant::Traditional);
  for (const char* language : {"zh", "auto", "en", ""})
    EXPECT_EQ(script_variant_for_language(language), ScriptVariant::Unchanged) << language;

  EXPECT_EQ(convert_to_script(ScriptVariant::Traditional, "汉语"), "漢語");
  EXPECT_EQ(convert_to_script(ScriptVariant::Unchanged, "漢語"), "漢語");
  log::ScopedCapture logs;
  test_support::ScratchDir empty;
  EXPECT_EQ(convert_to_script(ScriptVariant::Simplified, "漢語", empty.path()), "漢語");
  EXPECT_EQ(logs->starting_with("Failed to initialize OpenCC converter: ").size(), 1u);
}

}  // namespace
}  // namespace murmex::text
