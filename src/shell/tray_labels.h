// The tray menu's labels in the interface languages, compiled in, and the
// lookup that picks them for a language code: the exact code, then the part
// before the first "_" or "-", then English.
#pragma once

#include <string>
#include <string_view>

namespace murmex::shell {

struct TrayLabels {
  std::string cancel;
  std::string check_updates;
  std::string copy_last_transcript;
  std::string model;
  std::string quit;
  std::string settings;
  std::string unload_model;
  bool operator==(const TrayLabels&) const = default;
};

// Codes compare byte for byte, case-sensitively ("DE" is not "de").
TrayLabels lookup_tray_labels(std::string_view code);

}  // namespace murmex::shell
