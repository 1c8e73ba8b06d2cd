// A GGUF model loaded into the imported speech library: the shared model
// handle with its lock, the model's one session, and what the model can do.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/poison_mutex.h"
#include "engines/speech_engine.h"
#include "engines/native/transcribe_library.h"

namespace murmex::engines::native {

// The fields of a capability record as the bridge keeps them.
ModelCapabilities decode_capabilities(const transcribe_capabilities& record);

// One loaded model, shared by counting: the last share frees it in the
// library. Every call that runs the model happens under `lock()`, which also
// guards `stream_active`.
class TranscribeCppModel {
 public:
  // Takes over `handle` (freed with the last share).
  TranscribeCppModel(std::shared_ptr<const TranscribeLibrary> library, transcribe_model* handle);
  ~TranscribeCppModel();
  TranscribeCppModel(const TranscribeCppModel&) = delete;
  TranscribeCppModel& operator=(const TranscribeCppModel&) = delete;

  const TranscribeLibrary& library() const { return *library_; }
  transcribe_model* handle() const { return handle_; }

  // The model lock; one poisoned by a failure on another thread is taken over.
  PoisonMutex::Guard lock() const { return mutex_.lock(); }
  // True while a live stream owns the model. Read and write with lock() held.
  bool& stream_active(const PoisonMutex::Guard& held) const;
  // Counts the streams begun on the model, so a stream can tell whether it is
  // still the library's current one. With lock() held.
  std::uint64_t& streams_begun(const PoisonMutex::Guard& held) const;

  // The back end the model is bound to, its architecture and variant ("" when the library gives none).
  std::string backend_name() const;
  std::string architecture() const;
  std::string variant() const;
  // transcribe_model_supports (feature 0: an initial prompt is accepted).
  bool supports(std::uint32_t feature) const;
  // Whether a stream extension of kind `code` is accepted (query version `version`).
  bool accepts_ext_kind(std::uint32_t version, std::uint32_t code) const;

 private:
  std::shared_ptr<const TranscribeLibrary> library_;
  transcribe_model* handle_;
  mutable PoisonMutex mutex_;
  mutable bool stream_active_ = false;
  mutable std::uint64_t streams_begun_ = 0;
};

// The library's session of one model; dropping it frees the session, then
// gives up its model share. It stays where it was made (streams refer to it).
class TranscribeCppSession {
 public:
  TranscribeCppSession(std::shared_ptr<TranscribeCppModel> model, transcribe_session* handle);
  ~TranscribeCppSession();
  TranscribeCppSession(const TranscribeCppSession&) = delete;
  TranscribeCppSession& operator=(const TranscribeCppSession&) = delete;

  TranscribeCppModel& model() const { return *model_; }
  const TranscribeLibrary& library() const { return model_->library(); }
  transcribe_session* handle() const { return handle_; }

 private:
  std::shared_ptr<TranscribeCppModel> model_;
  transcribe_session* handle_;
};

struct LoadedTranscribeModel {
  std::shared_ptr<TranscribeCppModel> model;
  std::unique_ptr<TranscribeCppSession> session;
  std::string backend;  // the back end the library bound the model to
  ModelCapabilities capabilities;
};

// Success for status 0; status 8 while the library has no device gets the
// hint that its back-end modules were never loaded.
NativeStatus check_model_load_status(const TranscribeLibrary& library, transcribe_status status,
                                     std::string_view context);

// The step a failed load stopped at: the model itself, or its session.
enum class LoadStep { Model, Session };

// Loads `path` on the back end of the program's setting (0 auto, 1 cpu, 2 any
// GPU, 3 metal, 4 vulkan, 5 cuda) and the device `gpu_device_index`, opens its
// session and reads its capabilities. On failure `failed_at` (when given)
// tells which step refused.
NativeResult<LoadedTranscribeModel> load_transcribe_model(std::shared_ptr<const TranscribeLibrary> library,
                                                         const std::filesystem::path& path,
                                                         std::uint32_t backend_setting,
                                                         std::uint32_t gpu_device_index,
                                                         LoadStep* failed_at = nullptr);

NativeResult<std::unique_ptr<TranscribeCppSession>> open_transcribe_session(std::shared_ptr<TranscribeCppModel> model);

ModelCapabilities read_model_capabilities(const TranscribeCppModel& model);

}  // namespace murmex::engines::native
