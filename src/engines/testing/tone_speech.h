// Tone-coded speech for the fixture models of tools/fixtures/tones.py: each
// scripted token owns one mel band, and a tone at that band's centre frequency
// "says" it. Shared by the engine tests and the engine benchmarks.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace murmex::engines::testing {

struct Tone {
  std::int64_t token = 0;
  double frequency = 0.0;
};

// The model directory's tones.txt: pairs of token id and frequency, in file order.
inline std::vector<Tone> read_tones(const std::filesystem::path& model_dir) {
  std::vector<Tone> tones;
  std::ifstream in(model_dir / "tones.txt");
  Tone tone;
  while (in >> tone.token >> tone.frequency) tones.push_back(tone);
  return tones;
}

// 16 kHz audio: after `lead_ms` of silence, each tone for `tone_ms` at amplitude
// 0.3, followed by `gap_ms` of silence.
inline std::vector<float> tone_speech(const std::vector<double>& frequencies, int tone_ms, int gap_ms,
                                      int lead_ms = 100) {
  const auto samples_of = [](int ms) { return static_cast<std::size_t>(ms) * 16; };
  std::vector<float> out(samples_of(lead_ms), 0.0f);
  for (double f : frequencies) {
    for (std::size_t i = 0; i < samples_of(tone_ms); ++i) {
      out.push_back(static_cast<float>(0.3 * std::sin(2.0 * 3.141592653589793 * f * static_cast<double>(i) / 16000.0)));
    }
    out.resize(out.size() + samples_of(gap_ms), 0.0f);
  }
  return out;
}

}  // namespace murmex::engines::testing
