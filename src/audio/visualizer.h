// The microphone level meter: 16 band levels between 0 and 1, from 400 Hz to
// 4 kHz, for the bars of the recording overlay, and the callback that sends them.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "platform/page_event.h"

namespace murmex::audio {

inline constexpr std::size_t kLevelBands = 16;
using LevelVector = std::array<float, kLevelBands>;

class Visualizer {
 public:
  // Half-open range of FFT bins that one band averages over.
  struct BinRange {
    std::size_t start;
    std::size_t end;
    bool operator==(const BinRange&) const = default;
  };

  // Chooses the analysis size nearest to 1/30 s at `sample_rate` and the band ranges.
  explicit Visualizer(std::uint32_t sample_rate);
  ~Visualizer();
  Visualizer(Visualizer&&) noexcept;
  Visualizer& operator=(Visualizer&&) noexcept;

  // Gathers samples; once a full window is there, analyses it, drops everything
  // gathered (also what went past the window) and returns the levels.
  std::optional<LevelVector> feed(std::span<const float> samples);

  // Forgets gathered samples, so the next vector is made of audio fed after this.
  void reset() { filled_ = 0; }

  std::size_t window_size() const { return window_size_; }
  const std::array<BinRange, kLevelBands>& bucket_ranges() const { return bucket_ranges_; }

  // The analysis size for a rate: 256, 512, 1024 or 2048.
  static std::size_t choose_window_size(std::uint32_t sample_rate);

 private:
  struct Fft;
  std::unique_ptr<Fft> fft_;
  std::size_t window_size_;
  std::uint32_t sample_rate_;
  std::vector<float> window_;
  std::array<BinRange, kLevelBands> bucket_ranges_{};
  // Only the first window_size_ samples are ever analysed, so nothing past them is kept.
  std::vector<float> buffer_;
  std::size_t filled_ = 0;
};

// The "mic-level" payload: a JSON array of the 16 levels, non-finite ones as null.
struct MicLevelEvent;
struct MicLevelCodec {
  static void write(json::Sink& sink, const MicLevelEvent& event);
  static json::TypeDescription describe(json::TypeRegistry& types);
};
struct MicLevelEvent {
  static constexpr platform::EventName kEvent = platform::PageEvents::kMicLevel;
  LevelVector levels{};

  friend MicLevelCodec json_codec(MicLevelEvent*);
};

// The level callback of dictation: while the overlay is shown, sends the levels
// to the recording overlay as "mic-level"; otherwise drops them. A failed send is ignored.
void emit_mic_level(const LevelVector& levels, bool overlay_shown, platform::EventSink& events);

}  // namespace murmex::audio
