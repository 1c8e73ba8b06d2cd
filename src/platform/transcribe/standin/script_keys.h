// The GGUF metadata keys a scripted model for the stand-in library carries
// (README.md describes each). Shared by the stand-in and the test support that
// writes such models, so a misspelt key cannot slip through either side.
#pragma once

#include <string>
#include <string_view>

namespace transcribe_standin::keys {

// What the model says about itself: the keys real speech models carry.
inline constexpr std::string_view kArchitecture = "general.architecture";
inline constexpr std::string_view kName = "general.name";
inline constexpr std::string_view kVariant = "stt.variant";
inline constexpr std::string_view kLanguages = "general.languages";
inline constexpr std::string_view kStreaming = "stt.capability.streaming";
inline constexpr std::string_view kTranslate = "stt.capability.translate";
inline constexpr std::string_view kLanguageDetect = "stt.capability.lang_detect";

// Stand-in only: the script. Every key under "standin." must be one of these.
inline constexpr std::string_view kScriptPrefix = "standin.";
inline constexpr std::string_view kInitialPrompt = "standin.model.initial_prompt";
inline constexpr std::string_view kAcceptedExtensions = "standin.model.accepted_ext";

inline constexpr std::string_view kEcho = "standin.result.echo";
inline constexpr std::string_view kText = "standin.result.text";
inline constexpr std::string_view kDetectedLanguage = "standin.result.detected_language";
inline constexpr std::string_view kTimestampKind = "standin.result.timestamp_kind";
inline constexpr std::string_view kSegments = "standin.result.segments";
inline constexpr std::string_view kSegmentMs = "standin.result.segment_ms";
inline constexpr std::string_view kWords = "standin.result.words";
inline constexpr std::string_view kWordMs = "standin.result.word_ms";
inline constexpr std::string_view kWordP = "standin.result.word_p";
inline constexpr std::string_view kTokens = "standin.result.tokens";
inline constexpr std::string_view kTokenIds = "standin.result.token_ids";
inline constexpr std::string_view kTokenP = "standin.result.token_p";
inline constexpr std::string_view kTokenMs = "standin.result.token_ms";
inline constexpr std::string_view kTimings = "standin.result.timings";
inline constexpr std::string_view kSegmentCount = "standin.result.n_segments";
inline constexpr std::string_view kWordCount = "standin.result.n_words";
inline constexpr std::string_view kTokenCount = "standin.result.n_tokens";

inline constexpr std::string_view kStreamCommitted = "standin.stream.committed";
inline constexpr std::string_view kStreamTentative = "standin.stream.tentative";
inline constexpr std::string_view kStreamFinal = "standin.stream.final";
inline constexpr std::string_view kStreamEcho = "standin.stream.echo";

// Per call: "standin.call.<call>.<what>".
inline constexpr std::string_view kCalls[] = {"load",        "session_init",  "run",         "stream_begin",
                                              "stream_feed", "stream_finalize", "stream_reset"};
inline constexpr std::string_view kCallStatus = "status";      // int, or an int per invocation
inline constexpr std::string_view kCallDelayMs = "delay_ms";   // uint
inline constexpr std::string_view kCallCrash = "crash";        // "exception" or "abort"
inline constexpr std::string_view kCallCrashAt = "crash_at";   // invocation number; every one when absent
inline constexpr std::string_view kCallLogLevels = "log_levels";  // [uint]
inline constexpr std::string_view kCallLogTexts = "log_texts";    // [string]
inline constexpr std::string_view kCallLogThread =
    "log_thread";  // bool: send the lines from a thread of the library's own

inline std::string call_key(std::string_view call, std::string_view what) {
  return "standin.call." + std::string(call) + "." + std::string(what);
}

// A string value of exactly one NUL byte stands for a NULL text.
inline constexpr std::string_view kNullText{"\0", 1};

}  // namespace transcribe_standin::keys
