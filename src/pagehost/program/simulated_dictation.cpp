#include "pagehost/program/simulated_dictation.h"

#include <cmath>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <vector>

#include "audio/testing/sim_audio_app.h"
#include "audio/wav_reader.h"
#include "common/utf8_path.h"
#include "engines/testing/native_fixture.h"
#include "platform/sim/sim_keyboard.h"
#include "platform/testing/standin.h"
#include "shortcuts/bound_hotkeys.h"
#include "transcription/testing/manager_harness.h"

namespace murmex::pagehost {

namespace {

constexpr std::uint32_t kMicRate = 16000;
constexpr auto kToneBlock = std::chrono::milliseconds(20);

std::optional<std::string_view> after(std::string_view line, std::string_view head) {
  if (!line.starts_with(head)) return std::nullopt;
  return line.substr(head.size());
}

}  // namespace

SimulatedDictation::SimulatedDictation(std::filesystem::path models_dir) : models_dir_(std::move(models_dir)) {
  mic_ = audio::test_support::add_16k_mic(*audio_, "Simulated Microphone");
  library_ = engines::native::testing::load_standin(scratch_, engines::native::testing::kOneCpu);
}

void SimulatedDictation::attach(shell::DesktopEnvironment& env) const {
  platform::sim::attach_audio(env.platform, audio_);
  env.platform.input_hooks = input_;
  env.platform.global_shortcuts = input_;
  env.platform.raw_input = input_;
  env.speech.library = library_;
}

void SimulatedDictation::add_lines(HostLines& lines) {
  lines.add("speech", [this](std::string_view texts) { return speech(texts); });
  lines.add("press", [this](std::string_view binding) { return keys(binding, true); });
  lines.add("release", [this](std::string_view binding) { return keys(binding, false); });
  lines.add("mic tone", [this](std::string_view hz) { return tone(hz); });
  lines.add("mic silence", [this](std::string_view) {
    mic_->set_idle_fill(platform::sim::SimBuffer::silence(platform::SampleFormat::F32, 0),
                        std::chrono::milliseconds(1));
    return std::string("ok");
  });
  lines.add("mic wav", [this](std::string_view path) { return wav(path); });
  lines.add("mic deny", [this](std::string_view) {
    mic_->deny_access();
    return std::string("ok");
  });
  lines.add("mic allow", [this](std::string_view) {
    mic_->clear_failures();
    return std::string("ok");
  });
}

std::string SimulatedDictation::speech(std::string_view texts) {
  std::optional<std::uint32_t> finish_ms;
  if (auto rest = after(texts, "finish-ms=")) {
    const auto space = rest->find(' ');
    try {
      finish_ms = static_cast<std::uint32_t>(std::stoul(std::string(rest->substr(0, space))));
    } catch (const std::exception&) {
      return "error not a time: " + std::string(rest->substr(0, space));
    }
    texts = space == std::string_view::npos ? std::string_view{} : rest->substr(space + 1);
  }
  std::vector<std::string> committed;
  for (std::size_t from = 0;;) {
    const auto bar = texts.find('|', from);
    committed.emplace_back(texts.substr(from, bar == std::string_view::npos ? std::string_view::npos : bar - from));
    if (bar == std::string_view::npos) break;
    from = bar + 1;
  }
  auto model = transcription::testing::speech_model(committed.back());
  model.set_strings(test_support::standin_keys::kStreamCommitted, committed);
  model.set_string(test_support::standin_keys::kStreamFinal, committed.back());
  if (finish_ms)
    model.set_u32(test_support::standin_keys::call_key("stream_finalize", test_support::standin_keys::kCallDelayMs),
                  *finish_ms);
  std::error_code failed;
  std::filesystem::create_directories(models_dir_, failed);
  if (failed) return "error " + failed.message();
  try {
    model.write(models_dir_ / "standin-speech.gguf");
  } catch (const std::exception& error) {
    return std::string("error ") + error.what();
  }
  return "ok standin-speech";
}

std::string SimulatedDictation::keys(std::string_view binding, bool down) {
  const auto hotkey = shortcuts::parse_bound_hotkey(binding);
  if (!hotkey) return "error not a binding: " + std::string(binding);
  namespace vk = platform::sim::vk;
  std::vector<std::uint16_t> order;
  if (hotkey->ctrl) order.push_back(vk::kLeftControl);
  if (hotkey->alt) order.push_back(vk::kLeftMenu);
  if (hotkey->shift) order.push_back(vk::kLeftShift);
  if (hotkey->win) order.push_back(vk::kLeftWin);
  order.push_back(hotkey->key_code);
  if (down) {
    for (auto key : order) input_->press(key);
  } else {
    for (auto key = order.rbegin(); key != order.rend(); ++key) input_->release(*key);
  }
  return "ok";
}

std::string SimulatedDictation::tone(std::string_view hz_text) {
  double hz = 0;
  try {
    hz = std::stod(std::string(hz_text));
  } catch (const std::exception&) {
    return "error not a frequency: " + std::string(hz_text);
  }
  constexpr auto kSamples = kMicRate * kToneBlock.count() / 1000;
  std::vector<float> block(kSamples);
  for (std::size_t i = 0; i < block.size(); ++i)
    block[i] = 0.3f * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / kMicRate));
  mic_->set_idle_fill(platform::sim::SimBuffer::from_floats(platform::SampleFormat::F32, block), kToneBlock);
  return "ok";
}

std::string SimulatedDictation::wav(std::string_view path) {
  auto reader = audio::open_wav_reader(path_from_utf8(path));
  if (!reader) return "error " + reader.error();
  if (reader->spec().channels != 1 || reader->spec().sample_rate != kMicRate)
    return "error the file is not 16 kHz mono";
  auto samples = reader->read_samples();
  if (!samples) return "error " + samples.error();
  mic_->feed(platform::sim::SimBuffer::from_floats(platform::SampleFormat::F32, *samples));
  return "ok";
}

}  // namespace murmex::pagehost
