#include "platform/transcribe/standin/script.h"

#include <algorithm>

#include "platform/transcribe/standin/script_keys.h"

namespace transcribe_standin {
namespace {

NullableText nullable(const std::string& s) {
  if (s == keys::kNullText) return std::nullopt;
  return s;
}

class ScriptReader {
 public:
  explicit ScriptReader(const GgufFile& file) : file_(file) {}

  const GgufValue* find(std::string_view key) {
    seen_.emplace_back(key);
    auto it = file_.metadata.find(std::string(key));
    return it == file_.metadata.end() ? nullptr : &it->second;
  }
  bool fail(std::string_view key, std::string_view expected) {
    if (error_.empty()) error_ = "script key " + std::string(key) + ": expected " + std::string(expected);
    return false;
  }

  void text(std::string_view key, NullableText& out) {
    if (auto* v = find(key)) {
      if (!v->is_string() || v->is_array) return (void)fail(key, "a string");
      out = nullable(v->strings[0]);
    }
  }
  void flag(std::string_view key, bool& out) {
    if (auto* v = find(key)) {
      if (!v->is_integer() || v->is_array) return (void)fail(key, "a boolean");
      out = v->integers[0] != 0;
    }
  }
  template <typename T>
  void integer(std::string_view key, T& out) {
    if (auto* v = find(key)) {
      if (!v->is_integer() || v->is_array) return (void)fail(key, "an integer");
      out = static_cast<T>(v->integers[0]);
    }
  }
  template <typename T>
  void integer(std::string_view key, std::optional<T>& out) {
    T value{};
    if (file_.metadata.count(std::string(key)) == 0) return (void)find(key);
    integer(key, value);
    out = value;
  }
  void texts(std::string_view key, std::vector<NullableText>& out) {
    if (auto* v = find(key)) {
      if (!v->is_string() || !v->is_array) return (void)fail(key, "an array of strings");
      for (const auto& s : v->strings) out.push_back(nullable(s));
    }
  }
  template <typename T>
  void integers(std::string_view key, std::vector<T>& out) {
    if (auto* v = find(key)) {
      if (!v->is_integer()) return (void)fail(key, "integers");
      for (auto i : v->integers) out.push_back(static_cast<T>(i));
    }
  }
  void floats(std::string_view key, std::vector<float>& out) {
    if (auto* v = find(key)) {
      if (!v->is_float() || !v->is_array) return (void)fail(key, "an array of floats");
      for (auto f : v->floats) out.push_back(static_cast<float>(f));
    }
  }

  // Entries of one result list from its texts and the parallel numbers.
  void entries(std::string_view texts_key, std::string_view ms_key, std::string_view p_key, std::string_view ids_key,
               std::vector<ScriptedEntry>& out) {
    std::vector<NullableText> names;
    std::vector<std::int64_t> ms;
    std::vector<float> p;
    std::vector<std::uint32_t> ids;
    texts(texts_key, names);
    integers(ms_key, ms);
    if (!p_key.empty()) floats(p_key, p);
    if (!ids_key.empty()) integers(ids_key, ids);
    for (std::size_t i = 0; i < names.size(); ++i) {
      ScriptedEntry e;
      e.text = names[i];
      if (2 * i + 1 < ms.size()) {
        e.start_ms = ms[2 * i];
        e.end_ms = ms[2 * i + 1];
      }
      if (i < p.size()) e.probability = p[i];
      if (i < ids.size()) e.id = ids[i];
      out.push_back(std::move(e));
    }
  }

  void call(std::string_view name, CallScript& call) {
    if (auto* v = find(keys::call_key(name, keys::kCallStatus))) {
      if (!v->is_integer()) return (void)fail(keys::call_key(name, keys::kCallStatus), "integers");
      for (auto i : v->integers) call.statuses.push_back(static_cast<std::int32_t>(i));
      call.status_every_time = !v->is_array;
    }
    integer(keys::call_key(name, keys::kCallDelayMs), call.delay_ms);
    NullableText crash;
    text(keys::call_key(name, keys::kCallCrash), crash);
    call.crash = crash.value_or("");
    if (!call.crash.empty() && call.crash != "exception" && call.crash != "abort") {
      fail(keys::call_key(name, keys::kCallCrash), "\"exception\" or \"abort\"");
    }
    integer(keys::call_key(name, keys::kCallCrashAt), call.crash_at);
    std::vector<std::uint32_t> levels;
    std::vector<NullableText> lines;
    integers(keys::call_key(name, keys::kCallLogLevels), levels);
    texts(keys::call_key(name, keys::kCallLogTexts), lines);
    if (levels.size() != lines.size()) fail(keys::call_key(name, keys::kCallLogTexts), "one text per level");
    for (std::size_t i = 0; i < std::min(levels.size(), lines.size()); ++i) call.logs.push_back({levels[i], lines[i]});
    flag(keys::call_key(name, keys::kCallLogThread), call.log_thread);
  }

  // A key under the script prefix that nothing asked for is a typing error in a test.
  void check_unknown() {
    for (const auto& [key, value] : file_.metadata) {
      if (key.rfind(keys::kScriptPrefix, 0) != 0) continue;
      if (std::find(seen_.begin(), seen_.end(), key) == seen_.end() && error_.empty()) {
        error_ = "unknown script key " + key;
      }
    }
  }

  const std::string& error() const { return error_; }

 private:
  const GgufFile& file_;
  std::vector<std::string> seen_;
  std::string error_;
};

}  // namespace

std::int32_t CallScript::status_for(std::uint32_t invocation) const {
  if (statuses.empty()) return 0;
  if (status_every_time) return statuses[0];
  return invocation < statuses.size() ? statuses[invocation] : 0;
}

const CallScript& ModelScript::call(std::string_view name) const {
  static const CallScript none;
  auto it = calls.find(name);
  return it == calls.end() ? none : it->second;
}

bool is_speech_architecture(std::string_view name) {
  static constexpr std::string_view kNames[] = {
      "cohere",     "canary",     "gigaam",           "medasr",      "whisper",        "voxtral",
      "granite",    "parakeet",   "qwen3_asr",        "moonshine",   "cohere_asr",     "sensevoice",
      "canary_qwen", "granite_nar", "funasr_nano",    "granite_speech", "voxtral_realtime",
      "granite_speech_nar", "moonshine_streaming"};
  return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

std::optional<ModelScript> read_script(const GgufFile& file, std::string& error) {
  ScriptReader in(file);
  ModelScript s;
  in.text(keys::kArchitecture, s.architecture);
  in.text(keys::kName, s.name);
  in.text(keys::kVariant, s.variant);
  in.texts(keys::kLanguages, s.languages);
  in.flag(keys::kStreaming, s.streaming);
  in.flag(keys::kTranslate, s.translate);
  in.flag(keys::kLanguageDetect, s.language_detect);
  in.flag(keys::kInitialPrompt, s.initial_prompt);
  in.integers(keys::kAcceptedExtensions, s.accepted_extensions);

  for (auto name : keys::kCalls) in.call(name, s.calls[std::string(name)]);

  in.flag(keys::kEcho, s.echo);
  RunResults& r = s.results;
  in.text(keys::kText, r.text);
  in.text(keys::kDetectedLanguage, r.detected_language);
  in.integer(keys::kTimestampKind, r.timestamp_kind);
  in.entries(keys::kSegments, keys::kSegmentMs, "", "", r.segments);
  in.entries(keys::kWords, keys::kWordMs, keys::kWordP, "", r.words);
  in.entries(keys::kTokens, keys::kTokenMs, keys::kTokenP, keys::kTokenIds, r.tokens);
  std::vector<float> timings;
  in.floats(keys::kTimings, timings);
  std::copy_n(timings.begin(), std::min(timings.size(), r.timings.size()), r.timings.begin());
  in.integer(keys::kSegmentCount, r.segment_count);
  in.integer(keys::kWordCount, r.word_count);
  in.integer(keys::kTokenCount, r.token_count);

  in.texts(keys::kStreamCommitted, s.stream_committed);
  in.texts(keys::kStreamTentative, s.stream_tentative);
  if (file.metadata.count(std::string(keys::kStreamFinal)) != 0) {
    NullableText final_text;
    in.text(keys::kStreamFinal, final_text);
    s.stream_final = final_text;
  } else {
    in.find(keys::kStreamFinal);
  }
  in.flag(keys::kStreamEcho, s.stream_echo);

  in.check_unknown();
  if (!in.error().empty()) {
    error = in.error();
    return std::nullopt;
  }
  return s;
}

}  // namespace transcribe_standin
