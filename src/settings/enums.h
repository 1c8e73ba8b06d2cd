// The settings enumerations: data-less tags stored as their lower-case names,
// with strict readers (a name, or a single-key object with a null value).
#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "common/json_read.h"
#include "common/log.h"

namespace murmex::json {
struct EnumSpec;
class Sink;
}  // namespace murmex::json

namespace murmex::settings {

enum class SoundTheme { Marimba, Pop, Custom };
// Accepted names: "top", "bottom", and the legacy "none", which reads as Bottom.
enum class OverlayPosition { Top, Bottom };
enum class OverlayStyle { None, Minimal, Live };
// Ordinals follow the declaration; the integers 1..5 on reading run Trace..Error.
enum class LogLevel { Trace, Debug, Info, Warn, Error };
// The log file's level the setting stands for.
log::Level to_log_level(LogLevel level);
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

// The stored names of each enumeration, for to_name and the JSON codecs.
const json::EnumSpec& json_enum_names(SoundTheme);
const json::EnumSpec& json_enum_names(OverlayPosition);
const json::EnumSpec& json_enum_names(OverlayStyle);
const json::EnumSpec& json_enum_names(LogLevel);
const json::EnumSpec& json_enum_names(ModelUnloadTimeout);
const json::EnumSpec& json_enum_names(RecordingRetentionPeriod);
const json::EnumSpec& json_enum_names(PasteMethod);
const json::EnumSpec& json_enum_names(LiveTypingMode);
const json::EnumSpec& json_enum_names(StreamLatency);
const json::EnumSpec& json_enum_names(ClipboardHandling);
const json::EnumSpec& json_enum_names(AutoSubmitKey);
const json::EnumSpec& json_enum_names(KeyboardImplementation);
const json::EnumSpec& json_enum_names(TypingTool);
const json::EnumSpec& json_enum_names(TranscribeAcceleratorSetting);
const json::EnumSpec& json_enum_names(OrtAcceleratorSetting);
const json::EnumSpec& json_enum_names(DictationPunctuation);

// LogLevel reads a name in any letter case, or the integers 1 (trace) to 5
// (error); it has no single-key object form.
struct LogLevelCodec {
  static bool read(json::Reader& reader, LogLevel& out);
  static void write(json::Sink& sink, LogLevel value);
};
LogLevelCodec json_codec(LogLevel*);

// Reader of one enumeration from a JSON value: its stored name, or an object
// whose single key is the name and whose value is null; LogLevel as above.
// Instantiated for each enumeration above.
template <typename E>
json::ReadResult<E> enum_from_json(const nlohmann::json& value);

Result<LogLevel> parse_log_level(std::string_view text);
Result<ModelUnloadTimeout> parse_model_unload_timeout(std::string_view text);
Result<OrtAcceleratorSetting> parse_ort_accelerator(std::string_view text);

}  // namespace murmex::settings
