#include "settings/enums.h"

#include <cstdint>

#include "common/json_errors.h"
#include "common/json_record.h"
#include "common/unicode.h"

namespace murmex::settings {

log::Level to_log_level(LogLevel level) {
  switch (level) {
    case LogLevel::Trace: return log::Level::Trace;
    case LogLevel::Debug: return log::Level::Debug;
    case LogLevel::Info: return log::Level::Info;
    case LogLevel::Warn: return log::Level::Warn;
    case LogLevel::Error: return log::Level::Error;
  }
  return log::Level::Info;
}
namespace {

using Names = std::span<const std::string_view>;

// Stored names in declaration order; the position of a name is the value's ordinal.
constexpr std::string_view kSoundTheme[] = {"marimba", "pop", "custom"};
constexpr std::string_view kOverlayPosition[] = {"top", "bottom"};
// Accepted names: the stored two plus "none", which stores from before the
// overlay style existed hold and which now reads as the bottom position.
constexpr std::string_view kOverlayPositionAccepted[] = {"top", "bottom", "none"};
constexpr std::size_t kOverlayPositionOrdinal[] = {0, 1, 1};
constexpr std::string_view kOverlayStyle[] = {"none", "minimal", "live"};
constexpr std::string_view kLogLevel[] = {"trace", "debug", "info", "warn", "error"};
constexpr std::string_view kModelUnloadTimeout[] = {"never", "immediately", "min2",  "min5",
                                                    "min10", "min15",       "hour1", "sec15"};
constexpr std::string_view kRecordingRetentionPeriod[] = {"never", "preserve_limit", "days3", "weeks2", "months3"};
constexpr std::string_view kPasteMethod[] = {"ctrl_v",       "direct",       "none",
                                             "shift_insert", "ctrl_shift_v", "external_script"};
constexpr std::string_view kLiveTypingMode[] = {"smooth", "compatible", "off"};
constexpr std::string_view kStreamLatency[] = {"fast", "balanced", "accurate"};
constexpr std::string_view kClipboardHandling[] = {"dont_modify", "copy_to_clipboard"};
constexpr std::string_view kAutoSubmitKey[] = {"enter", "ctrl_enter", "cmd_enter"};
constexpr std::string_view kKeyboardImplementation[] = {"shell", "brisko_keys"};
constexpr std::string_view kTypingTool[] = {"auto", "wtype", "kwtype", "dotool", "ydotool", "xdotool"};
constexpr std::string_view kTranscribeAccelerator[] = {"auto", "cpu", "gpu"};
constexpr std::string_view kOrtAccelerator[] = {"auto", "cpu", "cuda", "directml", "rocm"};
constexpr std::string_view kDictationPunctuation[] = {"auto", "spoken"};

// Exact byte comparison against the accepted names; the error lists them all.
template <typename E>
Result<E> match_name(std::string_view text, Names names) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == text) return static_cast<E>(i);
  }
  return json::unknown_variant(text, names);
}

}  // namespace

// Each enumeration is the pages' type of its own name.
#define MURMEX_ENUM_NAMES(Type, ...)                                      \
  const json::EnumSpec& json_enum_names(Type) {                           \
    static constexpr json::EnumSpec spec = json::EnumSpec{__VA_ARGS__}.of_type(#Type); \
    return spec;                                                          \
  }                                                                       \
  std::string_view to_name(Type value) { return json::enum_name(value); }
MURMEX_ENUM_NAMES(SoundTheme, kSoundTheme)
MURMEX_ENUM_NAMES(OverlayPosition, kOverlayPosition, kOverlayPositionAccepted, kOverlayPositionOrdinal)
MURMEX_ENUM_NAMES(OverlayStyle, kOverlayStyle)
MURMEX_ENUM_NAMES(LogLevel, kLogLevel)
MURMEX_ENUM_NAMES(ModelUnloadTimeout, kModelUnloadTimeout)
MURMEX_ENUM_NAMES(RecordingRetentionPeriod, kRecordingRetentionPeriod)
MURMEX_ENUM_NAMES(PasteMethod, kPasteMethod)
MURMEX_ENUM_NAMES(LiveTypingMode, kLiveTypingMode)
MURMEX_ENUM_NAMES(StreamLatency, kStreamLatency)
MURMEX_ENUM_NAMES(ClipboardHandling, kClipboardHandling)
MURMEX_ENUM_NAMES(AutoSubmitKey, kAutoSubmitKey)
MURMEX_ENUM_NAMES(KeyboardImplementation, kKeyboardImplementation)
MURMEX_ENUM_NAMES(TypingTool, kTypingTool)
MURMEX_ENUM_NAMES(TranscribeAcceleratorSetting, kTranscribeAccelerator)
MURMEX_ENUM_NAMES(OrtAcceleratorSetting, kOrtAccelerator)
MURMEX_ENUM_NAMES(DictationPunctuation, kDictationPunctuation)
#undef MURMEX_ENUM_NAMES

Result<LogLevel> parse_log_level(std::string_view text) {
  const std::string lowered = unicode::to_lower(text);
  for (std::size_t i = 0; i < std::size(kLogLevel); ++i) {
    if (kLogLevel[i] == lowered) return static_cast<LogLevel>(i);
  }
  // The error names the text as the caller gave it, not the lowercased form.
  return json::unknown_variant(text, kLogLevel);
}

Result<ModelUnloadTimeout> parse_model_unload_timeout(std::string_view text) {
  return match_name<ModelUnloadTimeout>(text, kModelUnloadTimeout);
}

Result<OrtAcceleratorSetting> parse_ort_accelerator(std::string_view text) {
  return match_name<OrtAcceleratorSetting>(text, kOrtAccelerator);
}

bool LogLevelCodec::read(json::Reader& reader, LogLevel& out) {
  json::Kind kind;
  if (!reader.peek(kind)) return false;
  if (kind != json::Kind::String && kind != json::Kind::Unsigned)
    return reader.invalid_type("a string or integer representing log level");
  json::Scalar value;
  if (!reader.take(value)) return false;
  if (kind == json::Kind::String) {
    auto level = parse_log_level(value.string);
    if (!level) return reader.unknown_variant(value.string, {std::begin(kLogLevel), std::end(kLogLevel)});
    out = *level;
    return true;
  }
  // The integer scale runs from the most verbose level: 1 is trace.
  if (value.unsigned_value < 1 || value.unsigned_value > 5) return reader.invalid_value(value, "1-5");
  out = static_cast<LogLevel>(value.unsigned_value - 1);
  return true;
}

void LogLevelCodec::write(json::Sink& sink, LogLevel value) { sink.string(to_name(value)); }

template <typename E>
json::ReadResult<E> enum_from_json(const nlohmann::json& value) {
  return json::read_value<E>(value);
}

template json::ReadResult<SoundTheme> enum_from_json(const nlohmann::json&);
template json::ReadResult<OverlayPosition> enum_from_json(const nlohmann::json&);
template json::ReadResult<OverlayStyle> enum_from_json(const nlohmann::json&);
template json::ReadResult<LogLevel> enum_from_json(const nlohmann::json&);
template json::ReadResult<ModelUnloadTimeout> enum_from_json(const nlohmann::json&);
template json::ReadResult<RecordingRetentionPeriod> enum_from_json(const nlohmann::json&);
template json::ReadResult<PasteMethod> enum_from_json(const nlohmann::json&);
template json::ReadResult<LiveTypingMode> enum_from_json(const nlohmann::json&);
template json::ReadResult<StreamLatency> enum_from_json(const nlohmann::json&);
template json::ReadResult<ClipboardHandling> enum_from_json(const nlohmann::json&);
template json::ReadResult<AutoSubmitKey> enum_from_json(const nlohmann::json&);
template json::ReadResult<KeyboardImplementation> enum_from_json(const nlohmann::json&);
template json::ReadResult<TypingTool> enum_from_json(const nlohmann::json&);
template json::ReadResult<TranscribeAcceleratorSetting> enum_from_json(const nlohmann::json&);
template json::ReadResult<OrtAcceleratorSetting> enum_from_json(const nlohmann::json&);
template json::ReadResult<DictationPunctuation> enum_from_json(const nlohmann::json&);

}  // namespace murmex::settings
