// The settings enumerations: data-less tags stored as their lower-case names,
// with strict readers (a name, or a single-key object with a null value).
#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "common/result.h"

namespace murmex::settings {

enum class SoundTheme { Marimba, Pop, Custom };
// Accepted names: "top", "bottom", and the legacy "none", which reads as Bottom.
enum class OverlayPosition { Top, Bottom };
enum class OverlayStyle { None, Minimal, Live };
// Ordinals follow the declaration; the integers 1..5 on reading run Trace..Error.
enum class LogLevel { Trace, Debug, Info, Warn, Error };
enum class ModelUnloadTimeout { Never, Immediately, Min2, Min5, Min10, Min15, Hour1, Sec15 };
enum class RecordingRetentionPeriod { Never, PreserveLimit, Days3, Weeks2, Months3 };
enum class PasteMethod { CtrlV, Direct, None, ShiftInsert, CtrlShiftV, ExternalScript };
enum class LiveTypingMode { Smooth, Compatible, Off };
enum class StreamLatency { Fast, Balanced, Accurate };
enum class ClipboardHandling { DontModify, CopyToClipboard };
enum class AutoSubmitKey { Enter, CtrlEnter, CmdEnter };
// "shell": the desktop shell's own global-shortcut registration; "brisko_keys": our own hook listener.
enum class KeyboardImplementation { Shell, BriskoKeys };
enum class TypingTool { Auto, Wtype, Kwtype, Dotool, Ydotool, Xdotool };
enum class TranscribeAcceleratorSetting { Auto, Cpu, Gpu };
enum class OrtAcceleratorSetting { Auto, Cpu, Cuda, Directml, Rocm };
enum class DictationPunctuation { Auto, Spoken };

// The stored name of each value.
std::string_view to_name(SoundTheme v);
std::string_view to_name(OverlayPosition v);
std::string_view to_name(OverlayStyle v);
std::string_view to_name(LogLevel v);
std::string_view to_name(ModelUnloadTimeout v);
std::string_view to_name(RecordingRetentionPeriod v);
std::string_view to_name(PasteMethod v);
std::string_view to_name(LiveTypingMode v);
std::string_view to_name(StreamLatency v);
std::string_view to_name(ClipboardHandling v);
std::string_view to_name(AutoSubmitKey v);
std::string_view to_name(KeyboardImplementation v);
std::string_view to_name(TypingTool v);
std::string_view to_name(TranscribeAcceleratorSetting v);
std::string_view to_name(OrtAcceleratorSetting v);
std::string_view to_name(DictationPunctuation v);

// Reader of one enumeration from a JSON value; specialised for each enumeration
// above. LogLevel also takes the integers 1..5 and ignores letter case.
template <typename E>
Result<E> enum_from_json(const nlohmann::json& value);

template <> Result<SoundTheme> enum_from_json<SoundTheme>(const nlohmann::json& value);
template <> Result<OverlayPosition> enum_from_json<OverlayPosition>(const nlohmann::json& value);
template <> Result<OverlayStyle> enum_from_json<OverlayStyle>(const nlohmann::json& value);
template <> Result<LogLevel> enum_from_json<LogLevel>(const nlohmann::json& value);
template <> Result<ModelUnloadTimeout> enum_from_json<ModelUnloadTimeout>(const nlohmann::json& value);
template <> Result<RecordingRetentionPeriod> enum_from_json<RecordingRetentionPeriod>(const nlohmann::json& value);
template <> Result<PasteMethod> enum_from_json<PasteMethod>(const nlohmann::json& value);
template <> Result<LiveTypingMode> enum_from_json<LiveTypingMode>(const nlohmann::json& value);
template <> Result<StreamLatency> enum_from_json<StreamLatency>(const nlohmann::json& value);
template <> Result<ClipboardHandling> enum_from_json<ClipboardHandling>(const nlohmann::json& value);
template <> Result<AutoSubmitKey> enum_from_json<AutoSubmitKey>(const nlohmann::json& value);
template <> Result<KeyboardImplementation> enum_from_json<KeyboardImplementation>(const nlohmann::json& value);
template <> Result<TypingTool> enum_from_json<TypingTool>(const nlohmann::json& value);
template <> Result<TranscribeAcceleratorSetting> enum_from_json<TranscribeAcceleratorSetting>(
    const nlohmann::json& value);
template <> Result<OrtAcceleratorSetting> enum_from_json<OrtAcceleratorSetting>(const nlohmann::json& value);
template <> Result<DictationPunctuation> enum_from_json<DictationPunctuation>(const nlohmann::json& value);

Result<LogLevel> parse_log_level(std::string_view text);
Result<ModelUnloadTimeout> parse_model_unload_timeout(std::string_view text);
Result<OrtAcceleratorSetting> parse_ort_accelerator(std::string_view text);

}  // namespace murmex::settings
