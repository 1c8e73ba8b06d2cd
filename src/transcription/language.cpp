#include "transcription/language.h"

namespace murmex::transcription {

using engines::is_chinese_script;

namespace {

std::string_view primary_subtag(std::string_view tag) { return tag.substr(0, tag.find('-')); }

}  // namespace

std::string resolve_language_for_model(std::string_view selected, std::span<const std::string> supported,
                                       bool supports_detection) {
  if (supported.empty()) return std::string(selected);
  if (selected != "auto") {
    for (const std::string& entry : supported) {
      if (primary_subtag(entry) != primary_subtag(selected)) continue;
      // The script variant is kept: the output processing converts by it.
      return is_chinese_script(selected) ? std::string(selected) : entry;
    }
  }
  if (supports_detection) return "auto";
  for (const std::string& entry : supported)
    if (primary_subtag(entry) == "en") return entry;
  return is_chinese_script(supported.front()) ? "zh" : supported.front();
}

}  // namespace murmex::transcription
