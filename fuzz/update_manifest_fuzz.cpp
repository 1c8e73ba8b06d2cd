// Feeds arbitrary bytes to the updater's manifest reader and, as a trusted
// comment, to the check that a package was signed as the offered file: never
// a crash, every refusal of a manifest says it is about the manifest, and an
// offer binds to a comment naming its own file and version.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "plugins/update_manifest.h"

using namespace murmex::plugins;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto manifest = read_update_manifest(text, "windows-x86_64", "0.9.3");
  if (!manifest) {
    if (!manifest.error().starts_with("the update manifest")) std::abort();
  } else if (const auto& offer = manifest->offer) {
    if (offer->file_name.empty() || offer->file_name.find_first_of("/\\") != std::string::npos) std::abort();
    // A comment may carry no tab of its own inside a field.
    if (offer->file_name.find('\t') == std::string::npos && offer->version.find('\t') == std::string::npos) {
      const std::string comment = "timestamp:1\tfile:" + offer->file_name + "\tversion:" + offer->version;
      if (!check_signed_for(comment, offer->file_name, offer->version).ok()) std::abort();
    }
    if (check_signed_for("timestamp:1\thashed", offer->file_name, offer->version).ok()) std::abort();
  }
  (void)check_signed_for(text, "Murmex-1.0.0-setup.exe", "1.0.0");
  return 0;
}
