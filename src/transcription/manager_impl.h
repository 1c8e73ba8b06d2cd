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
  // The live-stream worker's body: open, run, finish.
  static void live_stream_worker(std::shared_ptr<TranscriptionManager> self, Receiver<StreamCommand> receiver,
                                 std::uint64_t stream_id);
  // The engine a worker took out of the slot and the live stream open on it.
  struct OpenedStream {
    std::unique_ptr<engines::SpeechEngine> engine;
    std::unique_ptr<engines::LiveStream> stream;
    std::string model_id;  // the model the engine goes back to the slot for
  };
  // How the commands ended the stream: a finalize's reply and the final text
  // (absent when it has none), or a cancel or a closed channel (no reply).
  struct StreamEnd {
    std::optional<ReplySender<std::optional<std::string>>> reply;
    std::optional<std::string> final_text;
  };
  // Waits for a load, takes the engine out and begins its stream. Nothing when
  // it gave up: the engine is back, and the commands were drained.
  static std::optional<OpenedStream> open_live_stream(TranscriptionManager& self, Receiver<StreamCommand>& receiver,
                                                      std::uint64_t stream_id);
  // Feeds the stream until a command or the closed channel ends it.
  static StreamEnd run_live_stream(TranscriptionManager& self, engines::LiveStream& stream,
                                   Receiver<StreamCommand>& receiver);
  // Lets the stream go and hands the engine back; the worker replies once its slot is free.
  static void finish_live_stream(TranscriptionManager& self, OpenedStream opened);
};
using Impl = TranscriptionManager::Impl;

}  // namespace murmex::transcription
