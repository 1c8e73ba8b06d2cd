// The hand-off from the microphone to a live transcription stream: the
// recorder gives it every kept run of 16 kHz samples, and while a live stream
// is active it forwards a copy to that stream's worker without ever blocking.
#pragma once

#include <atomic>
#include <mutex>
#include <span>
#include <vector>

#include "common/channel.h"

namespace murmex::transcription {

// One kept run of 16 kHz mono samples and whether the detector heard speech.
struct StreamAudio {
  std::vector<float> samples;
  bool speech = true;
};

class StreamSink {
 public:
  // Called on the recorder's worker thread for every kept run. Forwards a copy
  // while a live stream is active; a failed send is dropped.
  void push(std::span<const float> samples, bool speech);

  // Starts forwarding to a live-stream worker / stops forwarding.
  void activate(Sender<StreamAudio> sender);
  void deactivate();
  bool is_active() const { return active_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> active_{false};
  std::mutex mutex_;  // guards sender_
  Sender<StreamAudio> sender_;
};

}  // namespace murmex::transcription
