#include "transcription/stream_sink.h"

#include <utility>

namespace murmex::transcription {

void StreamSink::push(std::span<const float> samples, bool speech) {
  // The flag keeps the common case (no live stream) free of locks and copies.
  if (!active_.load(std::memory_order_acquire)) return;
  std::lock_guard lock(mutex_);
  if (!active_.load(std::memory_order_relaxed)) return;
  (void)sender_.send(StreamAudio{std::vector<float>(samples.begin(), samples.end()), speech});
}

void StreamSink::activate(Sender<StreamAudio> sender) {
  std::lock_guard lock(mutex_);
  sender_ = std::move(sender);
  active_.store(true, std::memory_order_release);
}

void StreamSink::deactivate() {
  std::lock_guard lock(mutex_);
  active_.store(false, std::memory_order_release);
  sender_ = Sender<StreamAudio>();
}

}  // namespace murmex::transcription
