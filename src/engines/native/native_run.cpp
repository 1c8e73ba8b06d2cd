#include "engines/native/native_run.h"

#include <cstring>
#include <limits>

#include <fmt/core.h>

#include "engines/native/backends.h"
#include "engines/native/contained_call.h"
#include "engines/native/native_text.h"

namespace murmex::engines::native {

struct NativeRunParams::Storage {
  transcribe_run_params record;
  std::optional<std::string> language, target_language, initial_prompt;
  std::unique_ptr<transcribe_whisper_run_ext> whisper;
};

const transcribe_run_params* NativeRunParams::get() const { return &storage_->record; }

NativeResult<NativeRunParams> build_run_params(const TranscribeLibrary& library, const RunParams& params) {
  const TranscribeApi& api = library.api();
  auto storage = std::make_shared<NativeRunParams::Storage>();
  transcribe_run_params& record = storage->record;
  std::memset(&record, 0, sizeof record);
  api.transcribe_run_params_init(&record);
  record.task = static_cast<std::uint32_t>(params.task);
  record.value_12 = 1;
  record.value_16 = 0;
  record.value_20 = 0;
  record.byte_40 = 0;
  record.value_56 = 0xFFFFFFFFu;

  auto copy = [](const std::optional<std::string>& text, std::optional<std::string>& into) -> NativeStatus {
    if (!text) return {};
    auto native = to_native_string(*text);
    if (!native) return std::move(native).take_error();
    into = std::move(*native);
    return {};
  };
  if (auto s = copy(params.language, storage->language); !s) return std::move(s).take_error();
  if (auto s = copy(params.target_language, storage->target_language); !s) return std::move(s).take_error();
  if (params.whisper) {
    if (auto s = copy(params.whisper->initial_prompt, storage->initial_prompt); !s) return std::move(s).take_error();
  }
  // Pointers are taken only now that every text has its final place.
  record.language = storage->language ? storage->language->c_str() : nullptr;
  record.target_language = storage->target_language ? storage->target_language->c_str() : nullptr;
  if (params.whisper) {
    storage->whisper = std::make_unique<transcribe_whisper_run_ext>();
    std::memset(storage->whisper.get(), 0, sizeof(transcribe_whisper_run_ext));
    api.transcribe_whisper_run_ext_init(storage->whisper.get());
    storage->whisper->initial_prompt = storage->initial_prompt ? storage->initial_prompt->c_str() : nullptr;
    record.whisper = storage->whisper.get();
  }
  return NativeRunParams(std::move(storage));
}

NativeResult<std::int32_t> native_sample_count(std::size_t count) {
  if (count > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    return TranscribeCppError(TranscribeCppErrorKind::InvalidArgument,
                              fmt::format("length {} exceeds i32::MAX", count));
  }
  return static_cast<std::int32_t>(count);
}

const float* native_samples(std::span<const float> samples) {
  static const float kNone = 0.0f;
  return samples.empty() ? &kNone : samples.data();
}

NativeResult<TranscribeRunResult> run_batch(TranscribeCppSession& session, std::span<const float> samples,
                                            const RunParams& params) {
  const TranscribeLibrary& library = session.library();
  auto native = build_run_params(library, params);
  if (!native) return std::move(native).take_error();
  auto count = native_sample_count(samples.size());
  if (!count) return std::move(count).take_error();

  NativeResult<transcribe_status> status = transcribe_status{0};
  {
    auto guard = session.model().lock();
    if (session.model().stream_active(guard)) {
      return TranscribeCppError(TranscribeCppErrorKind::Busy,
                                "a stream is active on this model; finish or drop it before run()");
    }
    status = contained_call("run", [&] {
      return library.api().transcribe_run(session.handle(), native_samples(samples), *count, native->get());
    });
  }
  if (!status) return std::move(status).take_error();
  const auto code = static_cast<std::uint32_t>(*status);
  if (code == TRANSCRIBE_STATUS_ABORTED || code == TRANSCRIBE_STATUS_TRUNCATED) {
    auto error = transcribe_cpp_status_error(library, code, "run");
    error.attach_partial_result(collect_run_result(session));
    return error;
  }
  if (code != 0) return transcribe_cpp_status_error(library, code, "run");
  return collect_run_result(session);
}

namespace {

template <typename Record, typename Init, typename Get, typename Decode>
auto collect_list(std::size_t count, Init init, Get get, Decode decode) {
  std::vector<decltype(decode(std::declval<const Record&>()))> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    Record record;
    std::memset(&record, 0, sizeof record);
    init(&record);
    // A getter's status is not examined: an unfilled record keeps what its
    // init call left, and its NULL text reads as empty.
    (void)get(static_cast<std::uint32_t>(i), &record);
    out.push_back(decode(record));
  }
  return out;
}

template <std::size_t N>
std::array<std::uint8_t, N> block(const std::uint8_t (&bytes)[N]) {
  std::array<std::uint8_t, N> out;
  std::memcpy(out.data(), bytes, N);
  return out;
}

}  // namespace

TranscribeRunResult collect_run_result(const TranscribeCppSession& session) {
  const TranscribeApi& api = session.library().api();
  const transcribe_session* handle = session.handle();
  // All counts first, as the library expects, before any entry is read.
  const std::size_t n_segments = native_list_length(api.transcribe_n_segments(handle), "segments");
  const std::size_t n_words = native_list_length(api.transcribe_n_words(handle), "words");
  const std::size_t n_tokens = native_list_length(api.transcribe_n_tokens(handle), "tokens");

  TranscribeRunResult result;
  result.full_text = native_text(api.transcribe_full_text(handle));
  result.detected_language = native_optional_text(api.transcribe_detected_language(handle));
  const std::uint32_t kind = api.transcribe_returned_timestamp_kind(handle);
  result.timestamp_kind = kind <= 4 ? kind : 0;

  result.segments = collect_list<transcribe_segment>(
      n_segments, api.transcribe_segment_init,
      [&](std::uint32_t i, transcribe_segment* r) { return api.transcribe_get_segment(handle, i, r); },
      [](const transcribe_segment& r) { return TranscribeSegment{native_text(r.text), block(r.numbers)}; });
  result.words = collect_list<transcribe_word>(
      n_words, api.transcribe_word_init,
      [&](std::uint32_t i, transcribe_word* r) { return api.transcribe_get_word(handle, i, r); },
      [](const transcribe_word& r) {
        return TranscribeWord{native_text(r.text), block(r.numbers_a), block(r.numbers_b), r.value};
      });
  result.tokens = collect_list<transcribe_token>(
      n_tokens, api.transcribe_token_init,
      [&](std::uint32_t i, transcribe_token* r) { return api.transcribe_get_token(handle, i, r); },
      [](const transcribe_token& r) {
        return TranscribeToken{native_text(r.text), r.id, r.value, block(r.numbers_a), block(r.numbers_b)};
      });

  transcribe_timings timings;
  std::memset(&timings, 0, sizeof timings);
  api.transcribe_timings_init(&timings);
  (void)api.transcribe_get_timings(handle, &timings);
  result.timings = block(timings.numbers);
  return result;
}

}  // namespace murmex::engines::native
