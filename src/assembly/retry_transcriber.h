// Re-transcribing a stored recording with the program's real services: the
// WAV reader, the transcription manager and the dictation's output
// processing; the assembly wires the history's retry command to them.
#pragma once

#include <memory>

#include "app_context/app_handle.h"
#include "dictation/services.h"
#include "history/retry.h"
#include "transcription/transcription_manager.h"

namespace murmex::assembly {

// The retry's speech side over `manager`; output processing uses `services`
// (its transcription control and model lookup), the same ones a dictation uses.
std::shared_ptr<history::RetryTranscriber>
retry_transcriber(const AppHandle &app,
                  std::shared_ptr<transcription::TranscriptionManager> manager,
                  std::shared_ptr<const dictation::DictationServices> services);

}  // namespace murmex::assembly
