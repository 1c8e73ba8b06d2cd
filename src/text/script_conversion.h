// Chinese script conversion of a transcript to the variant the user chose,
// through the installed OpenCC data.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace murmex::text {

// The conversion configurations: Taiwan-standard Traditional to Simplified
// with Mainland phrasing, and Simplified to Taiwan-standard Traditional.
inline constexpr const char* kToSimplifiedConfig = "tw2sp.json";
inline constexpr const char* kToTraditionalConfig = "s2tw.json";

enum class ScriptVariant { Unchanged, Simplified, Traditional };

// The variant a transcript in `language` is converted to: only "zh-Hans" and
// "zh-Hant" name one.
ScriptVariant script_variant_for_language(std::string_view language);

// Where the conversion data was installed: the system back end says
// (platform/script_conversion_data.h).
std::filesystem::path script_conversion_data_dir();

// Both configurations and their dictionaries load from `data_dir`; the error
// names what is missing and how to get it. For start-up, so a broken install
// is reported once and clearly instead of on the first Chinese dictation.
Status verify_script_conversion_data(const std::filesystem::path& data_dir = script_conversion_data_dir());

// `text` in `variant`. Never fails: a converter that cannot load is logged
// and the text passes on unchanged.
std::string convert_to_script(ScriptVariant variant, std::string text,
                              const std::filesystem::path& data_dir = script_conversion_data_dir());

}  // namespace murmex::text
