#include "history/retry.h"

#include <fmt/format.h>

#include "common/thread.h"

namespace murmex::history {

Status retry_history_entry_transcription(HistoryManager& history, RetryTranscriber& transcriber, std::int64_t id) {
  auto found = history.get_entry_by_id(id);
  if (!found) return std::move(found).take_error();
  if (!*found) return Error{entry_not_found(id)};
  const HistoryEntry& entry = **found;
  // A name from the database never leads outside the recordings folder.
  auto path = recording_path(history.recordings_dir(), entry.file_name);
  if (!path) return make_error("Failed to load audio: invalid file name {}", entry.file_name);
  auto samples = transcriber.read_wav_samples(*path);
  if (!samples) return make_error("Failed to load audio: {}", samples.error());
  if (samples->empty()) return Error{"Recording has no audio samples"};
  transcriber.initiate_model_load();
  // The command already runs on the blocking pool, so the transcription holds
  // no runtime worker; what is left of the separate task is its containment.
  Result<std::string> transcript = Error{""};
  try {
    transcript = transcriber.transcribe(*samples);
  } catch (...) {
    return make_error("Transcription task panicked: {}", describe_current_exception());
  }
  if (!transcript) return std::move(transcript).take_error();
  if (transcript->empty()) return Error{"Recording contains no speech"};
  ProcessedOutput output = transcriber.process_transcription_output(*transcript, entry.post_process_requested);
  auto updated = history.update_transcription(id, *transcript, output.post_processed_text, output.post_process_prompt);
  if (!updated) return std::move(updated).take_error();
  return {};
}

}  // namespace murmex::history
