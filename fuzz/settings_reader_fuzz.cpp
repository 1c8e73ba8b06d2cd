// Fuzzes the settings reader with arbitrary store contents, parsed as the store
// parses them: any bytes must read or fail with an error text, never crash;
// whatever reads must write and read back to the same record, and a failure's
// log text must not quote the stored text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <nlohmann/json.hpp>

#include "common/json_value.h"
#include "settings/settings_reader.h"
#include "settings/settings_writer.h"

namespace {

using namespace murmex;

class FixedLocale : public platform::LocaleService {
 public:
  Result<std::vector<std::string>> preferred_ui_languages() const override { return std::vector<std::string>{"en-US"}; }
};

// Reversible and cheap; the fuzzer explores the reader, not the cipher.
class XorSecrets : public platform::SecretProtection {
 public:
  Result<std::string> protect(std::string_view plain) const override { return flip(plain); }
  Result<std::string> unprotect(std::string_view bytes) const override { return flip(bytes); }

 private:
  static std::string flip(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(c ^ 0x5A);
    return out;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const platform::Platform platform = [] {
    platform::Platform p;
    p.locale = std::make_shared<FixedLocale>();
    p.secrets = std::make_shared<XorSecrets>();
    return p;
  }();
  auto value = json::parse_text(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!value) return 0;
  auto record = settings::app_settings_from_json_value(*value, platform);
  if (!record) {
    // The log form names kinds and places only: no string of the input appears in it.
    if (record.log_error().find('"') != std::string::npos) std::abort();
    return 0;
  }
  // Non-finite numbers never reach a record, so every record survives a write
  // and a read unchanged.
  auto stored = settings::app_settings_to_json_value(*record, *platform.secrets);
  auto again = settings::app_settings_from_json_value(stored, platform);
  if (!again || !(*again == *record)) std::abort();
  (void)settings::app_settings_to_json_text(*record);
  return 0;
}
