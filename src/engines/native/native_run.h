// Batch runs of a loaded model: the run parameters as the library's record,
// one whole recording through the session, and the results copied out.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "engines/native/native_model.h"
#include "engines/native/run_result.h"

namespace murmex::engines::native {

enum class Task : std::uint32_t { Transcribe = 0, Translate = 1 };

struct WhisperRunOptions {
  std::optional<std::string> initial_prompt;
};

struct RunParams {
  std::optional<std::string> language;  // absent: the model detects it
  std::optional<std::string> target_language;
  Task task = Task::Transcribe;
  std::optional<WhisperRunOptions> whisper;  // absent: no extension record at all
};

// The library's run-parameter record with the texts and extension it points
// to; all of them live as long as this object.
class NativeRunParams {
 public:
  const transcribe_run_params* get() const;

 private:
  friend NativeResult<NativeRunParams> build_run_params(const TranscribeLibrary&, const RunParams&);
  struct Storage;
  explicit NativeRunParams(std::shared_ptr<Storage> storage) : storage_(std::move(storage)) {}
  std::shared_ptr<Storage> storage_;
};

NativeResult<NativeRunParams> build_run_params(const TranscribeLibrary& library, const RunParams& params);

// The sample count as the library takes it, or InvalidArgument for 2^31 or more.
NativeResult<std::int32_t> native_sample_count(std::size_t count);

// Runs the whole recording. Busy while a live stream owns the model; an
// aborted or truncated run carries what it produced as the partial result.
NativeResult<TranscribeRunResult> run_batch(TranscribeCppSession& session, std::span<const float> samples,
                                            const RunParams& params);

// Everything the session's last run produced.
TranscribeRunResult collect_run_result(const TranscribeCppSession& session);

// Samples for the library: a pointer it may read even when there are none.
const float* native_samples(std::span<const float> samples);

}  // namespace murmex::engines::native
