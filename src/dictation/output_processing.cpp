#include "dictation/output_processing.h"

#include <opencc.h>

#include <memory>

#include "common/log.h"
#include "settings/settings_service.h"

namespace murmex::dictation {
namespace {

constexpr const char* kTarget = kActionsLogTarget;

// Owns one open converter.
struct Converter {
  explicit Converter(opencc_t h) : handle(h) {}
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  ~Converter() { opencc_close(handle); }
  opencc_t handle;
};

Result<std::unique_ptr<Converter>> open_converter(std::string_view config, const std::filesystem::path& data_dir) {
  const auto path = (data_dir / std::string(config)).string();
  opencc_t handle = opencc_open(path.c_str());
  if (handle == reinterpret_cast<opencc_t>(-1)) {
    const char* why = opencc_error();
    return Error{fmt::format("{}: {}", path, why ? why : "cannot be loaded")};
  }
  return std::make_unique<Converter>(handle);
}

// Nothing when the converter yields no text.
std::optional<std::string> convert_with(const Converter& converter, std::string_view text) {
  char* converted = opencc_convert_utf8(converter.handle, text.data(), text.size());
  if (!converted) return std::nullopt;
  std::string out(converted);
  opencc_convert_utf8_free(converted);
  return out;
}

}  // namespace

std::filesystem::path script_conversion_data_dir() { return MURMEX_OPENCC_DATA_DIR; }

Status verify_script_conversion_data(const std::filesystem::path& data_dir) {
  for (const char* config : {kToSimplifiedConfig, kToTraditionalConfig}) {
    if (auto converter = open_converter(config, data_dir); !converter.ok())
      return Error{fmt::format("Chinese script conversion data is missing or unreadable ({}); install the "
                               "OpenCC data (libopencc-data)",
                               converter.error())};
  }
  return {};
}

Result<std::string> convert_chinese_script(std::string_view config, std::string_view text,
                                           const std::filesystem::path& data_dir) {
  auto converter = open_converter(config, data_dir);
  if (!converter.ok()) return Error{converter.error()};
  auto converted = convert_with(*converter.value(), text);
  if (!converted) return Error{"OpenCC conversion yielded no text"};
  return std::move(*converted);
}

std::optional<std::string> post_process_with_llm(const settings::AppSettings&, std::string_view) {
  return std::nullopt;
}

ProcessedOutput process_transcription_output(const AppHandle& app, const DictationServices& services,
                                             std::string_view transcript, bool post_process,
                                             const std::filesystem::path& data_dir) {
  return process_transcription_output(services, settings::get_settings(app), transcript, post_process, data_dir);
}

ProcessedOutput process_transcription_output(const DictationServices& services,
                                             const settings::AppSettings& settings, std::string_view transcript,
                                             bool post_process, const std::filesystem::path& data_dir) {
  ProcessedOutput out{std::string(transcript), std::nullopt, std::nullopt};

  const std::string model_id = services.transcription->current_model_id().value_or(settings.selected_model);
  const auto model = services.models(model_id);
  const std::string language = model ? services.transcription->resolve_language_for_model(
                                           settings.selected_language, *model)
                                     : settings.selected_language;
  if (language == "zh-Hans" || language == "zh-Hant") {
    LOG_DEBUG(kTarget, "Starting Chinese variant conversion using OpenCC for language: {}", language);
    const char* config = language == "zh-Hans" ? kToSimplifiedConfig : kToTraditionalConfig;
    if (auto converter = open_converter(config, data_dir); !converter.ok()) {
      LOG_ERROR(kTarget, "Failed to initialize OpenCC converter: {}. Falling back to original transcription.",
                converter.error());
    } else if (auto text = convert_with(*converter.value(), out.final_text)) {
      LOG_DEBUG(kTarget, "OpenCC translation completed. Input length: {}, Output length: {}", out.final_text.size(),
                text->size());
      out.final_text = std::move(*text);
    }
  } else {
    LOG_DEBUG(kTarget, "effective language is not Simplified or Traditional Chinese; skipping conversion");
  }

  if (post_process) {
    // Nothing comes back in this edition, so nothing counts as post-processed.
    if (auto processed = post_process_with_llm(settings, out.final_text)) out.final_text = std::move(*processed);
    return out;
  }
  if (out.final_text != transcript) out.post_processed_text = out.final_text;
  return out;
}

}  // namespace murmex::dictation
