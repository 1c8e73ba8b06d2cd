#include "text/script_conversion.h"

#include <memory>
#include <optional>

#include "common/log.h"
#include "common/utf8_path.h"
#include "platform/script_conversion_data.h"
#include "text/opencc_library.h"

namespace murmex::text {
namespace {

// The dictation actions log these lines.
constexpr const char* kScriptConversionLogTarget = "murmex_app_lib::actions";

// Owns one open converter.
struct Converter {
  Converter(const OpenccLibrary& library, opencc_t h) : cc(library), handle(h) {}
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  ~Converter() { cc.close(handle); }
  const OpenccLibrary& cc;
  opencc_t handle;
};

Result<std::unique_ptr<Converter>> open_converter(std::string_view config, const std::filesystem::path& data_dir) {
  auto cc = opencc_library();
  if (!cc) return std::move(cc).take_error();
  const std::string path = utf8_path(data_dir / path_from_utf8(config));
  opencc_t handle = (*cc)->open(path.c_str());
  if (handle == reinterpret_cast<opencc_t>(-1)) {
    const char* why = (*cc)->error();
    return Error{fmt::format("{}: {}", path, why ? why : "cannot be loaded")};
  }
  return std::make_unique<Converter>(**cc, handle);
}

// Nothing when the converter yields no text.
std::optional<std::string> convert_with(const Converter& converter, std::string_view text) {
  char* converted = converter.cc.convert_utf8(converter.handle, text.data(), text.size());
  if (!converted) return std::nullopt;
  std::string out(converted);
  converter.cc.convert_utf8_free(converted);
  return out;
}

}  // namespace

ScriptVariant script_variant_for_language(std::string_view language) {
  if (language == "zh-Hans") return ScriptVariant::Simplified;
  if (language == "zh-Hant") return ScriptVariant::Traditional;
  return ScriptVariant::Unchanged;
}

std::filesystem::path script_conversion_data_dir() { return platform::script_conversion_data_folder(); }

Status verify_script_conversion_data(const std::filesystem::path& data_dir) {
  for (const char* config : {kToSimplifiedConfig, kToTraditionalConfig}) {
    if (auto converter = open_converter(config, data_dir); !converter.ok())
      return Error{fmt::format("Chinese script conversion data is missing or unreadable ({}); install the "
                               "OpenCC data (libopencc-data)",
                               converter.error())};
  }
  return {};
}

std::string convert_to_script(ScriptVariant variant, std::string text, const std::filesystem::path& data_dir) {
  if (variant == ScriptVariant::Unchanged) {
    LOG_DEBUG(kScriptConversionLogTarget, "effective language is not Simplified or Traditional Chinese; skipping conversion");
    return text;
  }
  LOG_DEBUG(kScriptConversionLogTarget, "Starting Chinese variant conversion using OpenCC for language: {}",
            variant == ScriptVariant::Simplified ? "zh-Hans" : "zh-Hant");
  const char* config = variant == ScriptVariant::Simplified ? kToSimplifiedConfig : kToTraditionalConfig;
  auto converter = open_converter(config, data_dir);
  if (!converter.ok()) {
    LOG_ERROR(kScriptConversionLogTarget, "Failed to initialize OpenCC converter: {}. Falling back to original transcription.",
              converter.error());
    return text;
  }
  if (auto converted = convert_with(*converter.value(), text)) {
    LOG_DEBUG(kScriptConversionLogTarget, "OpenCC translation completed. Input length: {}, Output length: {}", text.size(),
              converted->size());
    return std::move(*converted);
  }
  return text;
}

}  // namespace murmex::text
