// Plays a speech library that answers with arbitrary records, counts, texts
// and statuses, and runs the bridge's decoding of everything it hands back:
// devices, capabilities, run results, stream updates and texts, log lines,
// status texts and the version.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>

#include "common/unicode.h"
#include "engines/native/backends.h"
#include "engines/native/native_model.h"
#include "engines/native/native_run.h"
#include "engines/native/native_stream.h"

namespace {

using namespace murmex::engines::native;

FuzzedDataProvider* input = nullptr;
std::deque<std::string>* texts = nullptr;  // library-owned texts of one input
std::deque<std::vector<const char*>>* arrays = nullptr;

// A text the library hands out: NULL, or arbitrary bytes up to a NUL.
const char* text() {
  if (input->ConsumeBool()) return nullptr;
  texts->push_back(input->ConsumeRandomLengthString(64));
  return texts->back().c_str();
}
transcribe_status status() { return input->ConsumeIntegral<transcribe_status>(); }
std::int32_t count() { return input->ConsumeIntegralInRange<std::int32_t>(-3, 40); }
template <std::size_t N>
void bytes(std::uint8_t (&out)[N]) {
  auto data = input->ConsumeBytes<std::uint8_t>(N);
  if (!data.empty()) std::memcpy(out, data.data(), data.size());
}

const char* status_string(transcribe_status) { return text(); }
const char* version() { return text(); }
std::int32_t device_count() { return count(); }
void device_init(transcribe_backend_device*) {}
transcribe_status get_device(std::uint32_t, transcribe_backend_device* d) {
  d->name = text();
  d->description = text();
  d->kind = text();
  d->identifier = text();
  d->total_memory = input->ConsumeIntegral<std::uint64_t>();
  d->device_type = input->ConsumeIntegral<std::uint32_t>();
  return input->ConsumeBool() ? 0 : status();
}
void free_model(transcribe_model*) {}
void free_session(transcribe_session*) {}
void capabilities_init(transcribe_capabilities*) {}
transcribe_status get_capabilities(const transcribe_model*, transcribe_capabilities* c) {
  c->n_languages = input->ConsumeIntegralInRange<std::int32_t>(-3, 40);
  if (input->ConsumeBool()) {
    // A list as long as the count says, when there is one.
    arrays->emplace_back(static_cast<std::size_t>(std::max(c->n_languages, 0)));
    for (auto& entry : arrays->back()) entry = text();
    c->languages = arrays->back().data();
  } else {
    c->languages = nullptr;
  }
  c->supports_streaming = input->ConsumeIntegral<std::uint8_t>();
  return status();
}
std::int32_t n_entries(const transcribe_session*) { return count(); }
const char* session_text(const transcribe_session*) { return text(); }
std::uint32_t timestamp_kind(const transcribe_session*) { return input->ConsumeIntegral<std::uint32_t>(); }
template <typename Record>
void noop_init(Record*) {}
template <typename Record>
transcribe_status get_entry(const transcribe_session*, std::uint32_t, Record* r) {
  if (input->ConsumeBool()) {
    std::uint8_t raw[sizeof(Record)];
    bytes(raw);
    std::memcpy(r, raw, sizeof(Record));
    r->text = text();
  }
  return status();
}
transcribe_status get_timings(const transcribe_session*, transcribe_timings* t) {
  bytes(t->numbers);
  return status();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  std::deque<std::string> owned_texts;
  std::deque<std::vector<const char*>> owned_arrays;
  input = &provider;
  texts = &owned_texts;
  arrays = &owned_arrays;

  TranscribeApi api;
  api.transcribe_status_string = &status_string;
  api.transcribe_version = &version;
  api.transcribe_backend_device_count = &device_count;
  api.transcribe_backend_device_init = &device_init;
  api.transcribe_get_backend_device = &get_device;
  api.transcribe_model_free = &free_model;
  api.transcribe_session_free = &free_session;
  api.transcribe_capabilities_init = &capabilities_init;
  api.transcribe_model_get_capabilities = &get_capabilities;
  api.transcribe_n_segments = &n_entries;
  api.transcribe_n_words = &n_entries;
  api.transcribe_n_tokens = &n_entries;
  api.transcribe_full_text = &session_text;
  api.transcribe_detected_language = &session_text;
  api.transcribe_returned_timestamp_kind = &timestamp_kind;
  api.transcribe_segment_init = &noop_init<transcribe_segment>;
  api.transcribe_get_segment = &get_entry<transcribe_segment>;
  api.transcribe_word_init = &noop_init<transcribe_word>;
  api.transcribe_get_word = &get_entry<transcribe_word>;
  api.transcribe_token_init = &noop_init<transcribe_token>;
  api.transcribe_get_token = &get_entry<transcribe_token>;
  api.transcribe_timings_init = &noop_init<transcribe_timings>;
  api.transcribe_get_timings = &get_timings;
  auto library = std::make_shared<TranscribeLibrary>(api, nullptr);
  auto printable = [](const std::string& s) {
    if (!murmex::unicode::is_valid_utf8(s)) __builtin_trap();
  };

  switch (provider.ConsumeIntegralInRange(0, 5)) {
    case 0: {
      std::uint32_t last = 0;
      bool first = true;
      for (const auto& d : list_backend_devices(*library)) {
        if (!d.index || (!first && *d.index <= last)) __builtin_trap();
        if (d.device_type > 4 || (d.identifier && d.identifier->empty())) __builtin_trap();
        printable(d.name);
        printable(d.description);
        printable(d.kind);
        last = *d.index;
        first = false;
      }
      break;
    }
    case 1: {
      auto model = std::make_shared<TranscribeCppModel>(library, reinterpret_cast<transcribe_model*>(&provider));
      const auto capabilities = read_model_capabilities(*model);
      if (capabilities.languages.size() > 40) __builtin_trap();
      for (const auto& l : capabilities.languages) printable(l);
      break;
    }
    case 2: {
      auto model = std::make_shared<TranscribeCppModel>(library, reinterpret_cast<transcribe_model*>(&provider));
      TranscribeCppSession session(model, reinterpret_cast<transcribe_session*>(&provider));
      const auto result = collect_run_result(session);
      printable(result.full_text);
      if (result.detected_language && result.detected_language->empty()) __builtin_trap();
      if (result.timestamp_kind > 4) __builtin_trap();
      if (result.segments.size() > 40 || result.words.size() > 40 || result.tokens.size() > 40) __builtin_trap();
      for (const auto& s : result.segments) printable(s.text);
      for (const auto& w : result.words) printable(w.text);
      for (const auto& t : result.tokens) printable(t.text);
      break;
    }
    case 3: {
      transcribe_stream_update update;
      std::uint8_t raw[sizeof update];
      bytes(raw);
      std::memcpy(&update, raw, sizeof update);
      (void)decode_stream_update(update);
      transcribe_stream_text record;
      std::memset(&record, 0, sizeof record);
      record.first = text();
      record.committed = text();
      record.tentative = text();
      const auto decoded = decode_stream_texts(record);
      printable(decoded.first);
      printable(decoded.committed);
      printable(decoded.tentative);
      break;
    }
    case 4: {
      const auto level = provider.ConsumeIntegral<std::uint32_t>();
      native_log_callback(level, text(), nullptr);
      const auto code = provider.ConsumeIntegral<std::uint32_t>();
      printable(transcribe_cpp_status_error(*library, code, "run").display());
      break;
    }
    case 5: {
      const auto verdict = library->check_library_version();
      if (!verdict.ok()) printable(verdict.error().display());
      break;
    }
  }
  input = nullptr;
  return 0;
}
