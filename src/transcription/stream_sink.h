// The hand-off from the microphone to a live transcription stream: the
// recorder gives it every kept run of 16 kHz samples, and while a live stream
// is active it forwards a copy to that stream's worker without ever blocking.
// It is also the stream-worker slot: the one sender of the worker's command
// channel sits here until the stream is finalized, cancelled or given up.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "common/channel.h"

namespace murmex::transcription {

// One kept run of 16 kHz mono samples and whether the detector heard speech.
struct StreamAudio {
  std::vector<float> samples;
  bool speech = true;
};
// Asks the worker for its final text: present with the live text, absent when
// the caller has to transcribe in batch.
struct StreamFinalize {
  ReplySender<std::optional<std::string>> reply;
};
struct StreamCancel {};
using StreamCommand = std::variant<StreamAudio, StreamFinalize, StreamCancel>;

class StreamSink {
 public:
  // Called on the recorder's worker thread for every kept run. Forwards a copy
  // while a live stream is active; a failed send is dropped.
  void push(std::span<const float> samples, bool speech);

  // Starts forwarding to a live-stream worker (a sender left from before is let go).
  void activate(Sender<StreamCommand> sender);
  // Stops forwarding and hands the sender out (nothing when there was none).
  // The flag goes first, so no block follows what the caller sends next.
  std::optional<Sender<StreamCommand>> take();
  // Stops forwarding and lets the sender go.
  void deactivate() { (void)take(); }
  bool is_active() const { return active_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> active_{false};
  std::mutex mutex_;  // guards sender_
  std::optional<Sender<StreamCommand>> sender_;
};

}  // namespace murmex::transcription
