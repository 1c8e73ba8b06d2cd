// Transcribing a stored recording again: the history entry's WAV file through
// the speech model and output processing in force now, the new texts written
// into the row and announced as "updated". The speech side is reached through
// the small interface below, which the transcription service implements.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "history/history_store.h"

namespace murmex::history {

// What output processing made of a transcript.
struct ProcessedOutput {
  std::string final_text;
  std::optional<std::string> post_processed_text;
  std::optional<std::string> post_process_prompt;
};

class RetryTranscriber {
 public:
  virtual ~RetryTranscriber() = default;
  // The samples of a WAV file as 32-bit floats.
  virtual Result<std::vector<float>> read_wav_samples(const std::filesystem::path& path) = 0;
  // Starts loading the selected model when it is not loaded; returns at once.
  virtual void initiate_model_load() = 0;
  // Waits for a load that is running. May throw: a failure inside the engine
  // is contained by the retry.
  virtual Result<std::string> transcribe(const std::vector<float>& samples) = 0;
  virtual ProcessedOutput process_transcription_output(const std::string& transcript, bool post_process) = 0;
};

Status retry_history_entry_transcription(HistoryManager& history, RetryTranscriber& transcriber, std::int64_t id);

}  // namespace murmex::history
