// How the settings record and its value types look to the pages: their
// descriptions in the command catalogue, from which the pages' typed client
// is generated. Each states a type exactly as the settings writer produces it.
#pragma once

#include "bridge/reply_json.h"
#include "bridge/type_catalogue.h"
#include "brand/writing_mode.h"
#include "settings/app_settings.h"

namespace murmex::settings {

MURMEX_NAMED_TYPE(AppSettings, "AppSettings");
MURMEX_NAMED_TYPE(ShortcutBinding, "ShortcutBinding");
MURMEX_NAMED_TYPE(LLMPrompt, "LLMPrompt");
MURMEX_NAMED_TYPE(PostProcessProvider, "PostProcessProvider");
MURMEX_NAMED_TYPE(SoundTheme, "SoundTheme");
MURMEX_NAMED_TYPE(OverlayPosition, "OverlayPosition");
MURMEX_NAMED_TYPE(OverlayStyle, "OverlayStyle");
MURMEX_NAMED_TYPE(LogLevel, "LogLevel");
MURMEX_NAMED_TYPE(ModelUnloadTimeout, "ModelUnloadTimeout");
MURMEX_NAMED_TYPE(RecordingRetentionPeriod, "RecordingRetentionPeriod");
MURMEX_NAMED_TYPE(PasteMethod, "PasteMethod");
MURMEX_NAMED_TYPE(LiveTypingMode, "LiveTypingMode");
MURMEX_NAMED_TYPE(StreamLatency, "StreamLatency");
MURMEX_NAMED_TYPE(ClipboardHandling, "ClipboardHandling");
MURMEX_NAMED_TYPE(AutoSubmitKey, "AutoSubmitKey");
MURMEX_NAMED_TYPE(KeyboardImplementation, "KeyboardImplementation");
MURMEX_NAMED_TYPE(TypingTool, "TypingTool");
MURMEX_NAMED_TYPE(TranscribeAcceleratorSetting, "TranscribeAcceleratorSetting");
MURMEX_NAMED_TYPE(OrtAcceleratorSetting, "OrtAcceleratorSetting");
MURMEX_NAMED_TYPE(DictationPunctuation, "DictationPunctuation");

}  // namespace murmex::settings

namespace murmex::brand {
MURMEX_NAMED_TYPE(WritingMode, "WritingMode");
}  // namespace murmex::brand

namespace murmex::bridge {
// The record reaches the pages only through the settings writer, which masks
// the API keys (WrittenJson<AppSettings>): a reply of the plain record would
// carry them, so it does not compile.
template <>
struct ReplyJson<settings::AppSettings>;
}  // namespace murmex::bridge
