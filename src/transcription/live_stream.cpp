// The live stream: its control (start, feed, finalize, cancel), the worker
// that opens the engine's live stream, feeds it and hands the engine back,
// and the update step that turns the stream's texts into overlay events and
// live typing.
#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "common/json_text.h"
#include "common/log.h"
#include "common/thread.h"
#include "common/unicode.h"
#include "models/model_manager.h"
#include "platform/events.h"
#include "settings/settings_service.h"
#include "text/transcript_cleanup.h"
#include "transcription/language.h"
#include "transcription/live_typing.h"
#include "transcription/stream_events.h"
#include "transcription/manager_impl.h"

namespace murmex::transcription {

using settings::AppSettings;

namespace {

constexpr auto kFinalizeWait = std::chrono::seconds(30);
constexpr auto kReceiveDeadline = std::chrono::milliseconds(40);
constexpr auto kPerfLogInterval = std::chrono::seconds(5);

std::uint64_t ms_between(Clock::TimePoint from, Clock::TimePoint to) {
  return to > from ? static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count())
                   : 0;
}

engines::LatencyPreference latency_preference(settings::StreamLatency latency) {
  switch (latency) {
    case settings::StreamLatency::Fast: return engines::LatencyPreference::Fast;
    case settings::StreamLatency::Balanced: return engines::LatencyPreference::Balanced;
    case settings::StreamLatency::Accurate: break;
  }
  return engines::LatencyPreference::Accurate;
}

// "ms >= threshold", where a threshold of 0 never holds.
bool at_least(std::uint64_t ms, std::uint64_t threshold) { return threshold != 0 && ms >= threshold; }

}  // namespace

LiveStreamState live_typing_profile(const AppSettings& settings) {
  LiveStreamState state;
  state.throttle_ms = settings.field_stream_throttle_ms;
  state.char_delay_ms = settings.field_stream_char_delay_ms;
  switch (settings.live_typing) {
    case settings::LiveTypingMode::Compatible:
      // Applications that drop fast synthetic keys get a slower, steadier rhythm.
      state.throttle_ms = std::max<std::uint64_t>(state.throttle_ms, 250);
      state.char_delay_ms = std::max<std::uint64_t>(state.char_delay_ms, 20);
      [[fallthrough]];
    case settings::LiveTypingMode::Smooth:
      state.commit_advance_ms = 400;
      state.pause_ms = 300;
      state.long_pause_ms = 600;
      state.typing_on = state.typing_flag_1 = state.typing_flag_2 = true;
      break;
    case settings::LiveTypingMode::Off: break;
  }
  const bool spoken = settings.punctuation_mode == settings::DictationPunctuation::Spoken;
  state.cursor.spoken_commands = spoken || settings.voice_layout_commands;
  state.cursor.spoken_punctuation = spoken;
  state.cursor.field_auto_jump = settings.field_auto_jump;
  state.display_spoken_commands = state.cursor.spoken_commands;
  state.display_spoken_punctuation = state.cursor.spoken_punctuation;
  return state;
}

// ---- control ------------------------------------------------------------------

std::optional<Sender<StreamCommand>> TranscriptionManager::take_stream_worker() {
  auto sender = stream_control_->take();
  changes_.notify();
  return sender;
}

std::optional<std::string> TranscriptionManager::last_live_text() const {
  std::lock_guard lock(last_live_text_mutex_);
  return last_live_text_;
}

std::optional<std::string> TranscriptionManager::take_last_live_text() {
  std::lock_guard lock(last_live_text_mutex_);
  return std::exchange(last_live_text_, std::nullopt);
}

FinalTypingTail final_typing_tail(std::string_view typed, std::string_view final_text) {
  if (final_text.starts_with(typed)) {
    const std::string_view tail = final_text.substr(typed.size());
    // Both sides of the seam without white space: the tail goes on the last word.
    const bool continues = !typed.empty() && !tail.empty() && unicode::trim_end(typed).size() == typed.size() &&
                           unicode::trim_start(tail).size() == tail.size();
    return {tail, continues};
  }
  // The final text changed typed words: what was typed stays, and only the
  // words beyond as many words as were typed are added.
  const std::size_t typed_words = unicode::split_white_space(typed).size();
  const auto words = unicode::split_white_space(final_text);
  if (words.size() <= typed_words) return {final_text.substr(final_text.size()), false};
  const auto start = static_cast<std::size_t>(words[typed_words].data() - final_text.data());
  return {final_text.substr(start), false};
}

LiveTypingFinish TranscriptionManager::finish_live_typing(std::string_view transcript,
                                                          const settings::AppSettings& settings) {
  std::string final_text = take_last_live_text().value_or(std::string());
  if (final_text.empty()) final_text = std::string(transcript);
  LiveTypingFinish finish;
  LiveTyping* typing = services_.live_typing.get();
  TypingRelease expansion;
  {
    std::lock_guard lock(live_state_mutex_);
    if (typing != nullptr) {
      const FinalTypingTail tail = final_typing_tail(live_state_.cursor.typed, final_text);
      expansion = typing->prepare_final(live_state_.cursor, tail.tail, tail.continues_word, settings);
      for (const ExpansionItem& item : expansion)
        if (item.phrase_id) live_state_.inserted_phrase_ids.push_back(*item.phrase_id);
    }
    finish.phrase_ids = std::move(live_state_.inserted_phrase_ids);
    live_state_ = LiveStreamState{};
  }
  if (typing == nullptr) {
    finish.outcome = Error{"field injector stopped"};
  } else {
    // Nothing is emitted or queued while the live state is held.
    typing->phrases_inserted(expansion);
    typing->deliver_final(expansion);
    finish.outcome = typing->finish_typing();
  }
  if (!finish.outcome) LOG_ERROR(kLogTarget, "Murmex field-streaming finalize inject failed: {}", finish.outcome.error());
  return finish;
}

bool TranscriptionManager::start_stream() {
  // Held until the worker's task is kept, so close_live_stream() waits for every worker that starts.
  std::lock_guard task_lock(stream_task_mutex_);
  if (streams_closed_.load()) {
    LOG_DEBUG(kLogTarget, "start_stream called after the live stream was closed");
    return false;
  }
  if (stream_control_->is_active() || active_stream_id_.load() != 0) {
    LOG_WARN(kLogTarget, "start_stream called while a stream worker is already active");
    return false;
  }
  // The previous worker has already given up its stream id and is only returning.
  if (stream_task_.valid()) (void)stream_task_.wait();
  const std::uint64_t id = next_stream_id_.fetch_add(1);
  std::uint64_t expected = 0;
  if (!active_stream_id_.compare_exchange_strong(expected, id)) {
    LOG_WARN(kLogTarget, "start_stream lost a race with another stream worker");
    return false;
  }
  auto [sender, receiver] = channel<StreamCommand>();
  stream_control_->activate(std::move(sender));
  stream_began_.store(false);
  changes_.notify();
  const AppSettings settings = settings::get_settings(app_);
  {
    std::lock_guard lock(live_state_mutex_);
    live_state_ = live_typing_profile(settings);
  }
  {
    std::lock_guard lock(last_live_text_mutex_);
    last_live_text_.reset();
  }
  // The worker lives as long as the dictation streams and blocks on the
  // engine: the blocking pool runs it, so no stream starts a thread of its own.
  auto worker = app_.runtime().spawn_blocking([self = shared_from_this(), receiver = std::move(receiver), id]() mutable {
    Impl::live_stream_worker(std::move(self), std::move(receiver), id);
  });
  // Refused (the runtime is shutting down): nothing runs the worker.
  if (auto refused = worker.wait_for(Clock::Duration::zero()); refused && !refused->ok() &&
                                                                 refused->error() == kTaskCancelled) {
    // No worker: the dictation goes on without live text and is transcribed in batch.
    LOG_ERROR(kLogTarget, "failed to start the live stream worker: {}", refused->error());
    stream_control_->deactivate();
    active_stream_id_.compare_exchange_strong(expected = id, 0);
    changes_.notify();
    return false;
  }
  stream_task_ = std::move(worker);
  return true;
}

FinalizeResult TranscriptionManager::finalize_live_stream() {
  std::optional<Sender<StreamCommand>> sender = take_stream_worker();
  if (!sender) return std::optional<std::string>();
  auto [reply, replies] = oneshot<std::optional<std::string>>();
  if (!sender->send(StreamFinalize{std::move(reply)})) return std::optional<std::string>();
  auto [answer, status] = replies.recv_timeout(app_.clock(), kFinalizeWait);
  if (status == RecvError::Timeout) {
    stream_began_.store(false);
    changes_.notify();
    return make_error("Timed out waiting {}s for live transcription to finalize", kFinalizeWait.count());
  }
  if (!answer || !*answer) return std::optional<std::string>();
  std::string raw = std::move(**answer);
  {
    std::lock_guard lock(last_live_text_mutex_);
    last_live_text_ = raw;
  }
  maybe_unload_immediately("streaming transcription");
  return std::optional<std::string>(std::move(raw));
}

void TranscriptionManager::cancel_stream_worker() {
  if (std::optional<Sender<StreamCommand>> sender = take_stream_worker()) (void)sender->send(StreamCancel{});
  if (services_.live_typing) services_.live_typing->cancel_typing();
  stream_began_.store(false);
  chat_stream_mode_.store(false);
  changes_.notify();
}

void TranscriptionManager::close_live_stream() {
  Task<void> worker;
  {
    std::lock_guard task_lock(stream_task_mutex_);
    {
      std::lock_guard loading(loading_mutex_);
      streams_closed_.store(true);
    }
    worker = std::move(stream_task_);
  }
  loading_cv_.notify_all();
  cancel_stream_worker();
  if (worker.valid()) (void)worker.wait();
}

// ---- the worker ---------------------------------------------------------------

namespace {

// Reads what is queued until the stream is finalized, cancelled or closed,
// answering a finalize with "no live text".
void drain_stream_commands(Receiver<StreamCommand> receiver) {
  while (std::optional<StreamCommand> command = receiver.recv()) {
    if (auto* finalize = std::get_if<StreamFinalize>(&*command)) {
      (void)finalize->reply.send(std::nullopt);
      return;
    }
    if (std::holds_alternative<StreamCancel>(*command)) return;
  }
}

struct StreamPerf {
  Clock::Duration model_compute{0};
  std::uint64_t frames_fed = 0;
  std::uint64_t updates_emitted = 0;
  std::uint64_t samples_received = 0;
  std::uint64_t input_received_ms = 0;
  std::uint64_t committed_audio_ms = 0;
  std::uint64_t buffered_ms = 0;
  std::uint32_t revision = 0;

  void take(const engines::StreamProgress& update) {
    input_received_ms = update.input_received_ms;
    committed_audio_ms = update.committed_audio_ms;
    buffered_ms = update.buffered_ms;
    revision = update.revision;
  }
  double audio_seconds() const { return static_cast<double>(samples_received) / 16000.0; }
  double compute_seconds() const { return std::chrono::duration<double>(model_compute).count(); }
  double real_time_factor() const { return compute_seconds() > 0 ? audio_seconds() / compute_seconds() : 0.0; }
};

void log_live_finalized(const StreamPerf& perf, std::size_t chars) {
  LOG_INFO(kLogTarget,
           "Live preview finalized in {:.2f}s model compute for {:.2f}s streamed audio ({:.2f}x real-time): "
           "input_received={:.2f}s, committed_audio={:.2f}s, buffered={}ms, revision={}, {} frames fed, {} updates "
           "emitted, {} chars",
           perf.compute_seconds(), perf.audio_seconds(), perf.real_time_factor(),
           static_cast<double>(perf.input_received_ms) / 1000.0, static_cast<double>(perf.committed_audio_ms) / 1000.0,
           perf.buffered_ms, perf.revision, perf.frames_fed, perf.updates_emitted, chars);
}

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  for (unsigned char c : text) count += (c & 0xC0) != 0x80;
  return count;
}

// The number of leading bytes two texts share, cut at a character boundary.
std::size_t common_prefix(std::string_view a, std::string_view b) {
  std::size_t k = 0;
  const std::size_t n = std::min(a.size(), b.size());
  while (k < n && a[k] == b[k]) ++k;
  if (k == n) return k;
  while (k > 0 && (static_cast<unsigned char>(a[k]) & 0xC0) == 0x80) --k;
  return k;
}

}  // namespace

void Impl::close_stream_control(TranscriptionManager& self) {
  self.stream_control_->deactivate();
  self.changes_.notify();
}

void Impl::live_update_step(TranscriptionManager& self, const std::string& committed, const std::string& tentative,
                            std::uint64_t committed_audio_ms, std::uint64_t since_start_ms,
                            std::uint64_t since_speech_ms) {
  LiveTyping* typing = self.services_.live_typing.get();
  const bool suspended = self.chat_stream_mode_.load();
  TypingRelease expansion;
  std::optional<std::pair<std::string, std::string>> to_emit;
  std::uint64_t char_delay = 0;
  {
    std::lock_guard lock(self.live_state_mutex_);
    LiveStreamState& state = self.live_state_;
    if (committed != state.committed) {
      state.committed_audio_mark_ms = committed_audio_ms;
      state.committed = committed;
    }
    if (tentative != state.tentative) state.tentative = tentative;

    const bool typing_active = typing != nullptr && !suspended && state.typing_on;
    if (typing_active) {
      const std::uint64_t now = since_start_ms;
      const std::uint64_t since_write = state.last_write_ms && *state.last_write_ms <= now ? now - *state.last_write_ms : 0;
      if (!state.last_write_ms || since_write >= state.throttle_ms) {
        std::uint32_t flags = 0;
        const auto advanced = static_cast<std::int64_t>(committed_audio_ms) -
                              static_cast<std::int64_t>(state.committed_audio_mark_ms);
        if ((state.commit_advance_ms > 0 && advanced >= state.commit_advance_ms) ||
            at_least(since_speech_ms, state.pause_ms))
          flags |= kFlushHeldWords;
        if (state.typing_flag_1) flags |= kTypingFlag1;
        if (state.typing_flag_2) flags |= kTypingFlag2;
        if (at_least(since_speech_ms, state.long_pause_ms)) flags |= kLongPause;
        TypingRelease released = typing->release(state.cursor, state.committed, flags);
        bool writes = false;
        for (const ExpansionItem& item : released) writes = writes || !item.is_text || !item.text.empty();
        if (writes) {
          for (const ExpansionItem& item : released)
            if (item.phrase_id) state.inserted_phrase_ids.push_back(*item.phrase_id);
          state.last_write_ms = now;
          expansion = std::move(released);
        }
      }
    }

    // With live typing the overlay's committed part is exactly what was typed.
    std::string shown_committed = state.committed;
    std::string shown_tentative = state.tentative;
    if (typing_active && state.committed.starts_with(state.cursor.typed)) {
      shown_committed = state.cursor.typed;
      shown_tentative = state.committed.substr(state.cursor.typed.size()) + state.tentative;
    }
    if (typing != nullptr && (state.display_spoken_punctuation || state.display_spoken_commands)) {
      const std::string whole = typing->render_for_display(shown_committed + shown_tentative,
                                                           state.display_spoken_commands,
                                                           state.display_spoken_punctuation);
      const std::string head = typing->render_for_display(shown_committed, state.display_spoken_commands,
                                                          state.display_spoken_punctuation);
      const std::size_t k = common_prefix(whole, head);
      shown_committed = whole.substr(0, k);
      shown_tentative = whole.substr(k);
    }
    if (shown_committed != state.shown_committed || shown_tentative != state.shown_tentative) {
      state.shown_committed = shown_committed;
      state.shown_tentative = shown_tentative;
      to_emit.emplace(std::move(shown_committed), std::move(shown_tentative));
    }
    char_delay = state.char_delay_ms;
  }

  if (to_emit) {
    (void)platform::emit(*self.app_.platform().events,
                         StreamTextEvent{std::move(to_emit->first), std::move(to_emit->second)});
  }
  if (typing == nullptr) return;
  typing->phrases_inserted(expansion);
  for (ExpansionItem& item : expansion) {
    if (!item.is_text) {
      typing->field_action(std::move(item.kind), std::move(item.value));
    } else if (item.paste) {
      typing->paste_text(std::move(item.text));
    } else if (!item.text.empty()) {
      typing->type_text(std::move(item.text), char_delay);
    }
  }
}

void Impl::live_stream_worker(std::shared_ptr<TranscriptionManager> self_ptr, Receiver<StreamCommand> receiver,
                              std::uint64_t stream_id) {
  TranscriptionManager& self = *self_ptr;
  StreamEnd end;
  {
    // Released on every way out, so a failed worker never blocks the next stream.
    struct SlotGuard {
      TranscriptionManager& self;
      std::uint64_t id;
      ~SlotGuard() {
        if (self.active_stream_id_.load() == id) self.stream_began_.store(false);
        std::uint64_t expected = id;
        self.engine_holder_id_.compare_exchange_strong(expected, 0);
        expected = id;
        self.active_stream_id_.compare_exchange_strong(expected, 0);
        self.changes_.notify();
      }
    } guard{self, stream_id};

    std::optional<OpenedStream> opened = open_live_stream(self, receiver, stream_id);
    if (!opened) return;
    end = run_live_stream(self, *opened->stream, receiver);
    finish_live_stream(self, std::move(*opened));
  }
  // The final text goes out once the slot is free: whoever waited for it may
  // begin the next stream at once (a chat dictation straight after a hotkey
  // dictation), and it must not find this worker still holding the slot.
  if (end.reply) (void)end.reply->send(std::move(end.final_text));
}

std::optional<Impl::OpenedStream> Impl::open_live_stream(TranscriptionManager& self, Receiver<StreamCommand>& receiver,
                                                         std::uint64_t stream_id) {
  if (!wait_for_load(self)) {
    close_stream_control(self);
    return std::nullopt;
  }
  OpenedStream opened;
  opened.model_id = self.current_model_id().value_or("");
  const std::string& model_id = opened.model_id;

  std::uint64_t expected = 0;
  if (!self.engine_holder_id_.compare_exchange_strong(expected, stream_id)) {
    LOG_WARN(kLogTarget, "Live preview: another worker already holds the transcription engine");
    close_stream_control(self);
    drain_stream_commands(std::move(receiver));
    return std::nullopt;
  }
  {
    EngineLock slot = self.lock_engine();
    opened.engine = std::move(slot.slot());
  }
  if (!opened.engine) {
    LOG_INFO(kLogTarget,
             "Live preview: model '{}' was unloaded before streaming could begin; falling back to batch transcription",
             model_id);
    expected = stream_id;
    self.engine_holder_id_.compare_exchange_strong(expected, 0);
    close_stream_control(self);
    drain_stream_commands(std::move(receiver));
    return std::nullopt;
  }
  auto give_up = [&](bool close_control) -> std::optional<OpenedStream> {
    restore_engine(self, std::move(opened.engine), model_id);
    if (close_control) close_stream_control(self);
    drain_stream_commands(std::move(receiver));
    return std::nullopt;
  };
  if (!opened.engine->supports_streaming()) {
    LOG_INFO(kLogTarget,
             "Live preview: model '{}' is not a transcribe-cpp model; streaming is unavailable, using batch "
             "transcription",
             model_id);
    return give_up(true);
  }

  const AppSettings settings = settings::get_settings(self.app_);
  std::string resolved = settings.selected_language;
  if (auto info = self.model_manager_->lookup_model_info(model_id))
    resolved = resolve_language_for_model(settings.selected_language, info->supported_languages,
                                          info->supports_language_detection);
  engines::StreamOptions options;
  options.latency = latency_preference(settings.stream_latency);
  options.language = std::move(resolved);
  options.translate_to_english = settings.translate_to_english;
  options.model_label = model_id;
  options.log_target = kLogTarget;
  engines::StreamBegin begun = opened.engine->begin_stream(options);
  if (!begun.stream) {
    // A model that does not stream closes the control; after a failed begin
    // the recorder keeps sending until the dictation stops, and the drain
    // discards it.
    if (begun.error) LOG_ERROR(kLogTarget, "Failed to begin stream: {}", *begun.error);
    return give_up(!begun.error);
  }
  opened.stream = std::move(begun.stream);
  self.stream_began_.store(true);
  self.changes_.notify();
  self.last_activity_ms_.store(wall_ms(self.app_));
  LOG_INFO(kLogTarget, "Live streaming transcription started (model '{}', backend '{}')", model_id,
           opened.engine->bound_backend().value_or(""));
  if (self.services_.live_typing) self.services_.live_typing->begin_stream(settings);
  return opened;
}

Impl::StreamEnd Impl::run_live_stream(TranscriptionManager& self, engines::LiveStream& stream,
                                      Receiver<StreamCommand>& receiver) {
  Clock& clock = self.app_.clock();
  const Clock::TimePoint stream_start = clock.now();
  Clock::TimePoint last_speech = stream_start;
  Clock::TimePoint last_perf_log = stream_start;
  StreamPerf perf;
  engines::StreamText text;
  StreamEnd end;

  auto update_step = [&] {
    const Clock::TimePoint now = clock.now();
    live_update_step(self, text.committed, text.tentative, perf.committed_audio_ms, ms_between(stream_start, now),
                     ms_between(last_speech, now));
  };
  auto timed = [&](auto&& call) {
    const Clock::TimePoint before = clock.now();
    auto result = call();
    perf.model_compute += clock.now() - before;
    return result;
  };

  for (bool open = true; open;) {
    auto [command, status] = receiver.recv_timeout(kReceiveDeadline);
    if (!command) {
      if (status == RecvError::Disconnected) break;  // every sender gone: the end releases the stream
      update_step();
      continue;
    }
    std::visit(
        [&](auto& message) {
          using M = std::decay_t<decltype(message)>;
          if constexpr (std::is_same_v<M, StreamAudio>) {
            self.last_activity_ms_.store(wall_ms(self.app_));
            if (message.speech) last_speech = clock.now();
            perf.frames_fed += 1;
            perf.samples_received += message.samples.size();
            auto progress = timed([&] { return stream.feed(message.samples); });
            if (!progress) {
              LOG_WARN(kLogTarget, "stream feed failed: {}", progress.error());
            } else {
              perf.take(*progress);
              if (progress->text_changed) {
                text = stream.text();
                perf.updates_emitted += 1;
              }
              if (clock.now() - last_perf_log >= kPerfLogInterval) {
                LOG_DEBUG(kLogTarget,
                          "Live preview perf: {:.2f}s streamed audio, {:.2f}s model compute ({:.2f}x real-time), "
                          "input_received={:.2f}s, committed_audio={:.2f}s, buffered={}ms, revision={}, {} frames "
                          "fed, {} updates emitted",
                          perf.audio_seconds(), perf.compute_seconds(), perf.real_time_factor(),
                          static_cast<double>(perf.input_received_ms) / 1000.0,
                          static_cast<double>(perf.committed_audio_ms) / 1000.0, perf.buffered_ms, perf.revision,
                          perf.frames_fed, perf.updates_emitted);
                last_perf_log = clock.now();
              }
            }
            message.samples = {};
            update_step();
          } else if constexpr (std::is_same_v<M, StreamFinalize>) {
            auto progress = timed([&] { return stream.finish(); });
            if (!progress) {
              LOG_ERROR(kLogTarget, "stream finalize failed: {}; falling back to batch transcription",
                        progress.error());
            } else {
              perf.take(*progress);
              engines::StreamText last = stream.text();
              end.final_text = std::move(last.committed) + last.tentative;
            }
            log_live_finalized(perf, end.final_text ? char_count(*end.final_text) : 0);
            end.reply = std::move(message.reply);
            open = false;
          } else {
            stream.cancel();
            open = false;
          }
        },
        *command);
  }
  return end;
}

void Impl::finish_live_stream(TranscriptionManager& self, OpenedStream opened) {
  // The engine is back in its slot before the reply goes out, so a caller
  // that falls back to a batch transcription finds it there.
  opened.stream.reset();
  restore_engine(self, std::move(opened.engine), opened.model_id);
}

}  // namespace murmex::transcription
