#include "transcription/stream_sink.h"

#include <utility>

namespace murmex::transcription {

void StreamSink::push(std::span<const float> samples, bool speech) {
  // The flag keeps the common case (no live stream) free of locks and copies.
  if (!active_.load(std::memory_order_acquire)) return;
  std::lock_guard lock(mutex_);
  if (!sender_) return;
  (void)sender_->send(StreamAudio{std::vector<float>(samples.begin(), samples.end()), speech});
}

void StreamSink::activate(Sender<StreamCommand> sender) {
  std::optional<Sender<StreamCommand>> previous;
  {
    std::lock_guard lock(mutex_);
    previous = std::exchange(sender_, std::move(sender));
  }
  active_.store(true, std::memory_order_release);
}

std::optional<Sender<StreamCommand>> StreamSink::take() {
  active_.store(false, std::memory_order_release);
  std::lock_guard lock(mutex_);
  return std::exchange(sender_, std::nullopt);
}

}  // namespace murmex::transcription
