// What a user waits for on the simulated desktop, measured as the desktop
// program's own test measures it on X11 with a sound server: from letting go
// of the dictation hotkey to the text standing in the focused field, less the
// transcription's time as the program logs it. The program is the one
// assembly, on the system's clock so that every wait of the delivery takes its
// real time, with the settings that test writes for its user: the defaults,
// push to talk, no sounds, pasted with Ctrl+V, the clipboard left as it was.
// The stand-in speech model answers the spoken sentence; the microphone hears
// it at the pace it is spoken and keeps capturing silence afterwards, in
// 10 ms fragments as the sound server delivers them.
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "assembly/testing/dictation_flow.h"
#include "common/testing/log_capture.h"
#include "platform/key_synthesis.h"

namespace murmex::assembly {
namespace {

using testing::DictationFlow;
using testing::FlowOptions;

constexpr std::string_view kSentence = "The patient denies chest pain.";
constexpr std::string_view kClipboard = "Copied before the dictation";
constexpr std::string_view kCompleted = "Transcription completed in ";

// The figure of a duration as the log prints it ("4.97ms", "850µs", "1.2s"),
// in milliseconds.
std::optional<double> logged_ms(std::string_view text) {
  const std::string figure(text.substr(0, 24));
  char* unit = nullptr;
  const double value = std::strtod(figure.c_str(), &unit);
  if (unit == figure.c_str()) return std::nullopt;
  const std::string_view rest(unit);
  if (rest.starts_with("ms")) return value;
  if (rest.starts_with("\u00b5s")) return value / 1000;
  if (rest.starts_with("ns")) return value / 1e6;
  if (rest.starts_with("s")) return value * 1000;
  return std::nullopt;
}

// The time of the last transcription, engine included, from the stop task's
// "Transcription completed in 4.97ms: ..." line.
std::optional<double> transcription_ms(const log::CaptureOutput& log) {
  const auto completed = log.starting_with(kCompleted);
  if (completed.empty()) return std::nullopt;
  return logged_ms(std::string_view(completed.back().message).substr(kCompleted.size()));
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : 0.5 * (values[mid - 1] + values[mid]);
}

TEST(SimulatedDesktopProgram, DictatesSpeechFromTheMicrophone) {
  log::ScopedCapture log(log::Level::Debug);
  FlowOptions options;
  options.default_settings = true;
  options.real_time = true;
  options.standin_text = std::string(kSentence);
  options.user_settings = [](settings::AppSettings& s) {
    s.push_to_talk = true;
    s.audio_feedback = false;
    s.onboarding_completed = true;
    s.paste_method = settings::PasteMethod::CtrlV;
    s.clipboard_handling = settings::ClipboardHandling::DontModify;
  };
  DictationFlow flow(options);
  const auto speech = flow.speech(std::string(kSentence));
  ASSERT_FALSE(speech.empty());
  const auto clock = system_clock();

  constexpr int kRounds = 3;
  std::vector<double> figures;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("dictation " + std::to_string(round + 1));
    flow.field->set_text("");
    flow.keyboard->clear_log();
    flow.clipboard->set_text(std::string(kClipboard));
    log->clear();

    ASSERT_TRUE(flow.start_dictation());
    ASSERT_TRUE(flow.speak_at_pace(speech));
    // The room stays quiet after the sentence; the microphone goes on.
    flow.mic->set_idle_fill(platform::sim::SimBuffer::silence(platform::SampleFormat::F32, 160),
                            std::chrono::milliseconds(10));
    const auto released_before = clock->now();
    flow.stop_dictation();
    const auto released = clock->now();
    ASSERT_TRUE(flow.wait_until([&] { return flow.field->text() == kSentence; })) << flow.field->text();
    const auto arrived = clock->now();
    ASSERT_TRUE(flow.wait_until([&] { return !log->starting_with("Saved history entry with id").empty(); }));
    ASSERT_TRUE(flow.wait_for_rest());
    flow.mic->set_idle_fill(std::nullopt);

    // Pasted through the clipboard with Ctrl+V, which holds the user's text again.
    const auto keys = flow.keyboard->log();
    const bool pasted = std::any_of(keys.begin(), keys.end(), [](const platform::sim::SyntheticKey& key) {
      return key.down && key.virtual_key == platform::keys::letter('v');
    });
    EXPECT_TRUE(pasted);
    EXPECT_EQ(flow.clipboard->peek(), std::optional<std::string>(kClipboard));
    EXPECT_EQ(flow.field->text(), kSentence);

    const auto engine_ms = transcription_ms(*log);
    ASSERT_TRUE(engine_ms);
    const double figure = std::chrono::duration<double, std::milli>(arrived - released).count() - *engine_ms;
    std::cout << "[simulated " << round + 1 << "] hotkey release (taking "
              << std::chrono::duration<double, std::milli>(released - released_before).count()
              << " ms) to text in the field, less the transcription's " << *engine_ms << " ms: " << figure << " ms\n";
    figures.push_back(figure);
  }
  ASSERT_EQ(flow.history_rows().size(), static_cast<std::size_t>(kRounds));
  const double figure = median(figures);
  std::cout << "[simulated] median of " << kRounds << ": " << figure << " ms\n";
  RecordProperty("sim_release_to_text_less_transcription_ms", std::to_string(figure));
}

}  // namespace
}  // namespace murmex::assembly
