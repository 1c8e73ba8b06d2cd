#include "engines/native/native_stream.h"

#include <cstring>
#include <memory>

#include "engines/native/contained_call.h"
#include "engines/native/native_text.h"

namespace murmex::engines::native {
namespace {

// Zero-filled, prepared by its init call, the present fields set, and kept on
// the heap until the begin call returns.
template <typename Record>
std::shared_ptr<const void> make_extension(void (*init)(Record*), auto&& fill) {
  auto record = std::make_shared<Record>();
  std::memset(record.get(), 0, sizeof(Record));
  init(record.get());
  fill(*record);
  return record;
}

void set(std::uint32_t& field, const std::optional<std::uint32_t>& value) {
  if (value) field = *value;
}

std::shared_ptr<const void> build_extension(const TranscribeApi& api, const StreamExtension& extension) {
  using E = StreamExtension;
  struct Builder {
    const TranscribeApi& api;
    std::shared_ptr<const void> operator()(std::monostate) const { return nullptr; }
    std::shared_ptr<const void> operator()(const E::Parakeet& e) const {
      return make_extension(api.transcribe_parakeet_stream_ext_init,
                            [&](transcribe_parakeet_stream_ext& r) { set(r.value_16, e.value); });
    }
    std::shared_ptr<const void> operator()(const E::ParakeetBuffered& e) const {
      return make_extension(api.transcribe_parakeet_buffered_stream_ext_init,
                            [&](transcribe_parakeet_buffered_stream_ext& r) {
                              set(r.value_16, e.value);
                              set(r.chunk, e.chunk);
                              set(r.lookahead, e.lookahead);
                            });
    }
    std::shared_ptr<const void> operator()(const E::MoonshineStreaming& e) const {
      return make_extension(api.transcribe_moonshine_streaming_stream_ext_init,
                            [&](transcribe_moonshine_streaming_stream_ext& r) { set(r.value_16, e.value); });
    }
    std::shared_ptr<const void> operator()(const E::VoxtralRealtime& e) const {
      return make_extension(api.transcribe_voxtral_realtime_stream_ext_init,
                            [&](transcribe_voxtral_realtime_stream_ext& r) {
                              set(r.value_16, e.first);
                              set(r.value_20, e.second);
                            });
    }
  };
  return std::visit(Builder{api}, extension.variant);
}

transcribe_stream_update prepared_update(const TranscribeApi& api) {
  transcribe_stream_update record;
  std::memset(&record, 0, sizeof record);
  api.transcribe_stream_update_init(&record);
  return record;
}

}  // namespace

StreamUpdate decode_stream_update(const transcribe_stream_update& record) {
  StreamUpdate update;
  std::memcpy(update.bytes_8.data(), record.bytes_8, sizeof record.bytes_8);
  update.revision = record.revision;
  update.input_received_ms = record.input_received_ms;
  update.committed_audio_ms = record.committed_audio_ms;
  update.buffered_ms = record.buffered_ms;
  update.first_changed = record.first_changed != 0;
  update.second_changed = record.second_changed != 0;
  return update;
}

StreamTexts decode_stream_texts(const transcribe_stream_text& record) {
  return StreamTexts{native_text(record.first), native_text(record.committed), native_text(record.tentative)};
}

// Under the model lock: the library's reset, and the model given back when
// this stream holds it. Shared by reset and drop.
void reset_locked(TranscribeCppStream& stream) {
  TranscribeCppSession& session = *stream.session_;
  auto guard = session.model().lock();
  if (session.model().streams_begun(guard) == stream.number_) {
    contained_void_call("stream reset", [&] { session.library().api().transcribe_stream_reset(session.handle()); });
  }
  if (stream.owns_flag_) session.model().stream_active(guard) = false;
  stream.owns_flag_ = false;
}

TranscribeCppStream::TranscribeCppStream(TranscribeCppStream&& other) noexcept
    : session_(std::exchange(other.session_, nullptr)),
      number_(other.number_),
      owns_flag_(std::exchange(other.owns_flag_, false)) {}

TranscribeCppStream::~TranscribeCppStream() {
  // A dropped stream is reset in the library, also one already finalized or
  // reset; only a stream that still owns the model gives it back.
  if (session_ != nullptr) reset_locked(*this);
}

NativeResult<TranscribeCppStream> stream_begin(TranscribeCppSession& session, const RunParams& params,
                                               const StreamExtension& extension, std::uint32_t value_16,
                                               std::uint32_t value_20) {
  const TranscribeLibrary& library = session.library();
  const TranscribeApi& api = library.api();
  auto native = build_run_params(library, params);
  if (!native) return std::move(native).take_error();
  transcribe_stream_params stream_params;
  std::memset(&stream_params, 0, sizeof stream_params);
  api.transcribe_stream_params_init(&stream_params);
  stream_params.value_16 = value_16;
  stream_params.value_20 = value_20;
  const std::shared_ptr<const void> ext = build_extension(api, extension);
  stream_params.extension = ext.get();

  auto guard = session.model().lock();
  bool& active = session.model().stream_active(guard);
  if (active) return TranscribeCppError(TranscribeCppErrorKind::Busy, "a stream is already active on this model");
  auto status = contained_call("stream begin", [&] {
    return api.transcribe_stream_begin(session.handle(), native->get(), &stream_params);
  });
  if (!status) return std::move(status).take_error();
  if (*status != 0) return transcribe_cpp_status_error(library, static_cast<std::uint32_t>(*status), "stream begin");
  active = true;
  return TranscribeCppStream(session, ++session.model().streams_begun(guard));
}

NativeResult<StreamUpdate> stream_feed(TranscribeCppSession& session, std::span<const float> samples) {
  auto count = native_sample_count(samples.size());
  if (!count) return std::move(count).take_error();
  const TranscribeApi& api = session.library().api();
  transcribe_stream_update record = prepared_update(api);
  NativeResult<transcribe_status> status = transcribe_status{0};
  {
    auto guard = session.model().lock();
    status = contained_call("stream feed", [&] {
      return api.transcribe_stream_feed(session.handle(), native_samples(samples), *count, &record);
    });
  }
  if (!status) return std::move(status).take_error();
  if (*status != 0) {
    return transcribe_cpp_status_error(session.library(), static_cast<std::uint32_t>(*status), "stream feed");
  }
  return decode_stream_update(record);
}

StreamTexts stream_get_text(TranscribeCppSession& session) {
  const TranscribeApi& api = session.library().api();
  transcribe_stream_text record;
  std::memset(&record, 0, sizeof record);
  api.transcribe_stream_text_init(&record);
  (void)api.transcribe_stream_get_text(session.handle(), &record);
  return decode_stream_texts(record);
}

NativeResult<StreamUpdate> stream_finalize(TranscribeCppStream& stream) {
  TranscribeCppSession& session = stream.session();
  const TranscribeApi& api = session.library().api();
  transcribe_stream_update record = prepared_update(api);
  NativeResult<transcribe_status> status = transcribe_status{0};
  {
    auto guard = session.model().lock();
    status = contained_call("stream finalize",
                            [&] { return api.transcribe_stream_finalize(session.handle(), &record); });
    // The model is given back before the outcome is looked at.
    if (stream.owns_flag_) session.model().stream_active(guard) = false;
    stream.owns_flag_ = false;
  }
  if (!status) return std::move(status).take_error();
  if (*status != 0) {
    return transcribe_cpp_status_error(session.library(), static_cast<std::uint32_t>(*status), "stream finalize");
  }
  return decode_stream_update(record);
}

void stream_reset(TranscribeCppStream& stream) { reset_locked(stream); }

}  // namespace murmex::engines::native
