// The manager's internal steps, shared by its source files (loading, batch
// transcription, the live stream). Not for use outside this folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "common/clock.h"
#include "common/result.h"
#include "engines/speech_engine.h"
#include "models/model_events.h"
#include "models/model_info.h"
#include "transcription/transcription_manager.h"

namespace murmex::transcription {

struct TranscriptionManager::Impl {
  // Whole milliseconds since the Unix epoch on the app's wall clock (0 before it).
  static std::uint64_t wall_ms(const AppHandle& app);
  static std::uint64_t whole_ms(Clock::Duration elapsed);
  static void emit_state(TranscriptionManager& self, models::ModelStateEvent event);
  // Blocks while a load runs (no time limit); false when the live stream was
  // closed meanwhile (close_live_stream), and the worker is to end at once.
  static bool wait_for_load(TranscriptionManager& self);

  static Result<std::filesystem::path> resolve_model_path(TranscriptionManager& self, const std::string& id);
  static void idle_watcher_loop(const AppHandle& app, const std::weak_ptr<TranscriptionManager>& weak,
                                const std::shared_ptr<TranscriptionManager::WatcherWake>& wake);
  static void idle_tick(TranscriptionManager& self);

  // Puts a checked-out engine back when `model_id` is still the current model; drops it otherwise.
  static void restore_engine(TranscriptionManager& self, std::unique_ptr<engines::SpeechEngine> engine,
                             const std::string& model_id);

  static void close_stream_control(TranscriptionManager& self);
  static void live_update_step(TranscriptionManager& self, const std::string& committed, const std::string& tentative,
                               std::uint64_t committed_audio_ms, std::uint64_t since_start_ms,
                               std::uint64_t since_speech_ms);
  // The live-stream worker's body.
  static void live_stream_worker(std::shared_ptr<TranscriptionManager> self, Receiver<StreamCommand> receiver,
                                 std::uint64_t stream_id);
};
using Impl = TranscriptionManager::Impl;

}  // namespace murmex::transcription
