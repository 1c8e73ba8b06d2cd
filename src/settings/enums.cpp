#include "settings/enums.h"

#include <array>
#include <cassert>
#include <cstdint>
#include <optional>
#include <span>

#include <nlohmann/json.hpp>

#include "common/json_errors.h"
#include "common/unicode.h"

namespace murmex::settings {
namespace {

using Names = std::span<const std::string_view>;

// Stored names in declaration order; the position of a name is the value's ordinal.
constexpr std::array<std::string_view, 3> kSoundTheme = {"marimba", "pop", "custom"};
// Accepted names: the stored two plus "none", which stores from before the
// overlay style existed hold and which now reads as the bottom position.
constexpr std::array<std::string_view, 3> kOverlayPositionAccepted = {"top", "bottom", "none"};
constexpr std::array<std::string_view, 3> kOverlayStyle = {"none", "minimal", "live"};
constexpr std::array<std::string_view, 5> kLogLevel = {"trace", "debug", "info", "warn", "error"};
constexpr std::array<std::string_view, 8> kModelUnloadTimeout = {"never", "immediately", "min2",  "min5",
                                                                 "min10", "min15",       "hour1", "sec15"};
constexpr std::array<std::string_view, 5> kRecordingRetentionPeriod = {"never", "preserve_limit", "days3", "weeks2",
                                                                       "months3"};
constexpr std::array<std::string_view, 6> kPasteMethod = {"ctrl_v",       "direct",       "none",
                                                          "shift_insert", "ctrl_shift_v", "external_script"};
constexpr std::array<std::string_view, 3> kLiveTypingMode = {"smooth", "compatible", "off"};
constexpr std::array<std::string_view, 3> kStreamLatency = {"fast", "balanced", "accurate"};
constexpr std::array<std::string_view, 2> kClipboardHandling = {"dont_modify", "copy_to_clipboard"};
constexpr std::array<std::string_view, 3> kAutoSubmitKey = {"enter", "ctrl_enter", "cmd_enter"};
constexpr std::array<std::string_view, 2> kKeyboardImplementation = {"shell", "brisko_keys"};
constexpr std::array<std::string_view, 6> kTypingTool = {"auto", "wtype", "kwtype", "dotool", "ydotool", "xdotool"};
constexpr std::array<std::string_view, 3> kTranscribeAccelerator = {"auto", "cpu", "gpu"};
constexpr std::array<std::string_view, 5> kOrtAccelerator = {"auto", "cpu", "cuda", "directml", "rocm"};
constexpr std::array<std::string_view, 2> kDictationPunctuation = {"auto", "spoken"};

template <typename E>
std::string_view name_of(E value, Names names) {
  const auto index = static_cast<std::size_t>(value);
  assert(index < names.size());
  return names[index];
}

template <typename E>
Result<E> read_variant(const nlohmann::json& value, Names names) {
  auto index = json::read_unit_variant(value, names);
  if (!index) return std::move(index).take_error();
  return static_cast<E>(*index);
}

// Exact byte comparison against the accepted names; the error lists them all.
template <typename E>
Result<E> match_name(std::string_view text, Names names) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == text) return static_cast<E>(i);
  }
  return json::unknown_variant(text, names);
}

}  // namespace

std::string_view to_name(SoundTheme v) { return name_of(v, kSoundTheme); }
std::string_view to_name(OverlayPosition v) {
  // Only the first two accepted names are ever written; "none" is read-only.
  return name_of(v, Names(kOverlayPositionAccepted).first(2));
}
std::string_view to_name(OverlayStyle v) { return name_of(v, kOverlayStyle); }
std::string_view to_name(LogLevel v) { return name_of(v, kLogLevel); }
std::string_view to_name(ModelUnloadTimeout v) { return name_of(v, kModelUnloadTimeout); }
std::string_view to_name(RecordingRetentionPeriod v) { return name_of(v, kRecordingRetentionPeriod); }
std::string_view to_name(PasteMethod v) { return name_of(v, kPasteMethod); }
std::string_view to_name(LiveTypingMode v) { return name_of(v, kLiveTypingMode); }
std::string_view to_name(StreamLatency v) { return name_of(v, kStreamLatency); }
std::string_view to_name(ClipboardHandling v) { return name_of(v, kClipboardHandling); }
std::string_view to_name(AutoSubmitKey v) { return name_of(v, kAutoSubmitKey); }
std::string_view to_name(KeyboardImplementation v) { return name_of(v, kKeyboardImplementation); }
std::string_view to_name(TypingTool v) { return name_of(v, kTypingTool); }
std::string_view to_name(TranscribeAcceleratorSetting v) { return name_of(v, kTranscribeAccelerator); }
std::string_view to_name(OrtAcceleratorSetting v) { return name_of(v, kOrtAccelerator); }
std::string_view to_name(DictationPunctuation v) { return name_of(v, kDictationPunctuation); }

Result<LogLevel> parse_log_level(std::string_view text) {
  const std::string lowered = unicode::to_lower(text);
  for (std::size_t i = 0; i < kLogLevel.size(); ++i) {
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

template <>
Result<SoundTheme> enum_from_json<SoundTheme>(const nlohmann::json& value) {
  return read_variant<SoundTheme>(value, kSoundTheme);
}

template <>
Result<OverlayPosition> enum_from_json<OverlayPosition>(const nlohmann::json& value) {
  auto index = json::read_unit_variant(value, kOverlayPositionAccepted);
  if (!index) return std::move(index).take_error();
  return *index == 0 ? OverlayPosition::Top : OverlayPosition::Bottom;
}

template <>
Result<OverlayStyle> enum_from_json<OverlayStyle>(const nlohmann::json& value) {
  return read_variant<OverlayStyle>(value, kOverlayStyle);
}

template <>
Result<LogLevel> enum_from_json<LogLevel>(const nlohmann::json& value) {
  if (value.is_string()) return parse_log_level(value.get_ref<const std::string&>());
  // A non-negative integer may be held as either integer kind, depending on
  // whether the value was parsed or built in code; both mean the same number.
  std::optional<std::uint64_t> number;
  if (value.is_number_unsigned()) {
    number = value.get<std::uint64_t>();
  } else if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    number = static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  if (!number) return json::invalid_type_of(value, "a string or integer representing log level");
  // The integer scale runs from the most verbose level: 1 is trace.
  if (*number < 1 || *number > 5) return json::invalid_value(json::describe_unsigned(*number), "1-5");
  return static_cast<LogLevel>(*number - 1);
}

template <>
Result<ModelUnloadTimeout> enum_from_json<ModelUnloadTimeout>(const nlohmann::json& value) {
  return read_variant<ModelUnloadTimeout>(value, kModelUnloadTimeout);
}

template <>
Result<RecordingRetentionPeriod> enum_from_json<RecordingRetentionPeriod>(const nlohmann::json& value) {
  return read_variant<RecordingRetentionPeriod>(value, kRecordingRetentionPeriod);
}

template <>
Result<PasteMethod> enum_from_json<PasteMethod>(const nlohmann::json& value) {
  return read_variant<PasteMethod>(value, kPasteMethod);
}

template <>
Result<LiveTypingMode> enum_from_json<LiveTypingMode>(const nlohmann::json& value) {
  return read_variant<LiveTypingMode>(value, kLiveTypingMode);
}

template <>
Result<StreamLatency> enum_from_json<StreamLatency>(const nlohmann::json& value) {
  return read_variant<StreamLatency>(value, kStreamLatency);
}

template <>
Result<ClipboardHandling> enum_from_json<ClipboardHandling>(const nlohmann::json& value) {
  return read_variant<ClipboardHandling>(value, kClipboardHandling);
}

template <>
Result<AutoSubmitKey> enum_from_json<AutoSubmitKey>(const nlohmann::json& value) {
  return read_variant<AutoSubmitKey>(value, kAutoSubmitKey);
}

template <>
Result<KeyboardImplementation> enum_from_json<KeyboardImplementation>(const nlohmann::json& value) {
  return read_variant<KeyboardImplementation>(value, kKeyboardImplementation);
}

template <>
Result<TypingTool> enum_from_json<TypingTool>(const nlohmann::json& value) {
  return read_variant<TypingTool>(value, kTypingTool);
}

template <>
Result<TranscribeAcceleratorSetting> enum_from_json<TranscribeAcceleratorSetting>(const nlohmann::json& value) {
  return read_variant<TranscribeAcceleratorSetting>(value, kTranscribeAccelerator);
}

template <>
Result<OrtAcceleratorSetting> enum_from_json<OrtAcceleratorSetting>(const nlohmann::json& value) {
  return read_variant<OrtAcceleratorSetting>(value, kOrtAccelerator);
}

template <>
Result<DictationPunctuation> enum_from_json<DictationPunctuation>(const nlohmann::json& value) {
  return read_variant<DictationPunctuation>(value, kDictationPunctuation);
}

}  // namespace murmex::settings
