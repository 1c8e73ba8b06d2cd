// The imported speech library as loaded at run time: its functions resolved
// by name into one table, and the once-per-library verdict on its version.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/result.h"
#include "engines/native/transcribe_error.h"
#include "platform/dynamic_library.h"
#include "platform/transcribe/transcribe.h"

namespace murmex::engines::native {

// Every function of the library the program calls.
#define MURMEX_TRANSCRIBE_FUNCTIONS(X)                                                                          \
  X(transcribe_status_string) X(transcribe_version) X(transcribe_log_set) X(transcribe_init_backends_default)   \
  X(transcribe_backend_device_count) X(transcribe_backend_device_init) X(transcribe_get_backend_device)         \
  X(transcribe_backend_available) X(transcribe_model_load_params_init) X(transcribe_model_load_file)            \
  X(transcribe_model_free) X(transcribe_model_backend) X(transcribe_model_arch_string)                          \
  X(transcribe_model_variant_string) X(transcribe_model_supports) X(transcribe_model_accepts_ext_kind)           \
  X(transcribe_capabilities_init) X(transcribe_model_get_capabilities) X(transcribe_session_params_init)         \
  X(transcribe_session_init) X(transcribe_session_free) X(transcribe_run_params_init)                           \
  X(transcribe_whisper_run_ext_init) X(transcribe_run) X(transcribe_n_segments) X(transcribe_n_words)            \
  X(transcribe_n_tokens) X(transcribe_full_text) X(transcribe_detected_language)                                \
  X(transcribe_returned_timestamp_kind) X(transcribe_segment_init) X(transcribe_get_segment)                    \
  X(transcribe_word_init) X(transcribe_get_word) X(transcribe_token_init) X(transcribe_get_token)               \
  X(transcribe_timings_init) X(transcribe_get_timings) X(transcribe_stream_params_init)                         \
  X(transcribe_parakeet_stream_ext_init) X(transcribe_parakeet_buffered_stream_ext_init)                        \
  X(transcribe_moonshine_streaming_stream_ext_init) X(transcribe_voxtral_realtime_stream_ext_init)              \
  X(transcribe_stream_begin) X(transcribe_stream_update_init) X(transcribe_stream_feed)                         \
  X(transcribe_stream_text_init) X(transcribe_stream_get_text) X(transcribe_stream_finalize)                    \
  X(transcribe_stream_reset)

// The library's functions, named as it exports them.
struct TranscribeApi {
#define MURMEX_TRANSCRIBE_MEMBER(name) decltype(&::name) name = nullptr;
  MURMEX_TRANSCRIBE_FUNCTIONS(MURMEX_TRANSCRIBE_MEMBER)
#undef MURMEX_TRANSCRIBE_MEMBER
};

// The version the bridge was made for; the library's base version must match.
inline constexpr std::string_view kBindingVersion = "0.1.1";

// The longest leading run of digits and dots, without trailing dots.
std::string version_base(std::string_view version);
// Fails with the mismatch message unless the base of the library's version
// text (nullptr: no text) matches the binding's.
Status check_binding_version(const char* library_version);

class TranscribeLibrary {
 public:
  // Loads the library at `path` (absolute) and resolves every function; a
  // library that lacks one is refused.
  static Result<std::shared_ptr<TranscribeLibrary>> open(platform::DynamicLibraryLoader& loader,
                                                         const std::filesystem::path& path);

  // A library whose functions come from `api`, kept loaded by `keep_alive`
  // (for in-process fakes; functions left null must not be called).
  TranscribeLibrary(TranscribeApi api, std::shared_ptr<const void> keep_alive);

  const TranscribeApi& api() const { return api_; }

  // VersionMismatch while the library's base version differs from the
  // binding's. Decided on the first call and kept: a mismatch stays one.
  NativeStatus check_library_version() const;

 private:
  TranscribeApi api_;
  std::shared_ptr<const void> keep_alive_;
  mutable std::once_flag version_once_;
  mutable Status version_status_;
};

}  // namespace murmex::engines::native
