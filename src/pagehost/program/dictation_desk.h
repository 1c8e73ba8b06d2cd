// The page host's dictation desk (--desk SPOKEN): the simulated desktop's own
// drivers put where the program looks for a user, a microphone and a speech
// engine. An editor in front whose text field the keyboard types into, a
// 16 kHz microphone, the stand-in speech library and a model (selected by the
// settings as "standin-desk") that hears SPOKEN in whatever it is played,
// streaming it word by word. Its lines:
//   desk select TEXT   the editor holds TEXT, all of it selected     -> ok
//   desk keys COMBO    the user presses and lets go of COMBO          -> ok
//                      (key names joined by "+": ctrl, shift, alt, a letter, space, escape)
//   desk speak         SPOKEN, read aloud, into the microphone       -> ok
//   desk field         the editor's text                              -> field JSON-STRING
//   desk edition full  the edition probes answer true from now on, so the
//                      pages show their language-model controls       -> ok
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "assembly/assembly.h"
#include "common/result.h"
#include "common/testing/test_files.h"
#include "pagehost/program/host_lines.h"
#include "platform/platform.h"
#include "platform/sim/sim_audio.h"
#include "platform/sim/sim_input.h"
#include "platform/sim/sim_keyboard.h"
#include "platform/sim/sim_window_focus.h"
#include "platform/web_content.h"

namespace murmex::pagehost {

class DictationDesk {
 public:
  static constexpr platform::WindowHandle kEditor = 100;
  static constexpr platform::WindowHandle kEditorField = 101;
  static constexpr const char* kModelId = "standin-desk";

  // Fits the desk into `platform` and writes the model into the program's
  // models folder under `app_data`; an error when the speech library cannot load.
  Status install(platform::Platform& platform, assembly::SpeechParts& speech, const std::filesystem::path& app_data,
                 std::string_view spoken);
  // The desk's commands.
  void add_lines(HostLines& lines);
  // A page call the desk answers itself: the edition probes, once told so.
  bool answer(const platform::PageCallRequest& request, const platform::PageReply& reply) const;

 private:
  bool speak();

  test_support::ScratchDir scratch_{"murmex-pagehost-desk"};
  std::shared_ptr<platform::sim::SimAudioHost> audio_ = std::make_shared<platform::sim::SimAudioHost>();
  std::shared_ptr<platform::sim::SimEndpoint> mic_;
  std::shared_ptr<platform::sim::SimInput> input_ = std::make_shared<platform::sim::SimInput>();
  std::shared_ptr<platform::sim::SimWindowFocus> focus_ = std::make_shared<platform::sim::SimWindowFocus>();
  std::shared_ptr<platform::sim::SimTextField> field_ = std::make_shared<platform::sim::SimTextField>();
  std::shared_ptr<platform::sim::SimKeyboard> keyboard_;
  std::string spoken_;
  std::vector<float> speech_;
  std::atomic<bool> full_edition_{false};
};

}  // namespace murmex::pagehost
