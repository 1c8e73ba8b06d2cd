// The page host's simulated dictation (--dictation): a 16 kHz microphone, a
// keyboard whose keys pass the program's hooks and global shortcuts, and the
// stand-in speech library, so a test can dictate for real. Its lines, each
// answered with "ok" (or "ok MODEL_ID" for speech) or "error WHY":
//
//   speech [finish-ms=MS] TEXT|TEXT|...
//                          writes the stand-in speech model "standin-speech"
//                          into the models folder: a streaming model whose
//                          live stream has committed the first TEXT after its
//                          first block of audio, the second after the next,
//                          and so on (the last stays), and whose final text is
//                          the last TEXT; with finish-ms its stream takes that
//                          long to finish after the dictation stops. The
//                          pages' rescan_local_models and set_active_model
//                          then make it the model in use; a model already
//                          loaded keeps its old script.
//   press BINDING          the keys of a binding ("ctrl+space") go down,
//   release BINDING        modifiers first; and come up, main key first.
//   mic tone HZ            the microphone hears a steady tone (amplitude 0.3;
//                          a multiple of 50 Hz joins its 20 ms blocks
//                          smoothly), in real time, until
//   mic silence            it hears nothing again (as at start).
//   mic wav PATH           the microphone hears a 16 kHz mono WAV file at once.
//   mic deny / mic allow   the system refuses the microphone to the program,
//                          or no longer does.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "common/testing/test_files.h"
#include "engines/native/transcribe_library.h"
#include "pagehost/program/host_lines.h"
#include "platform/sim/sim_audio.h"
#include "platform/sim/sim_input.h"
#include "shell/startup.h"

namespace murmex::pagehost {

class SimulatedDictation {
 public:
  // The speech models go into `models_dir`.
  explicit SimulatedDictation(std::filesystem::path models_dir);

  void attach(shell::DesktopEnvironment& env) const;
  void add_lines(HostLines& lines);

 private:
  std::string speech(std::string_view texts);
  std::string keys(std::string_view binding, bool down);
  std::string tone(std::string_view hz_text);
  std::string wav(std::string_view path);

  test_support::ScratchDir scratch_{"murmex-pagehost-speech"};
  std::filesystem::path models_dir_;
  std::shared_ptr<platform::sim::SimAudioHost> audio_ = std::make_shared<platform::sim::SimAudioHost>();
  std::shared_ptr<platform::sim::SimEndpoint> mic_;
  std::shared_ptr<platform::sim::SimInput> input_ = std::make_shared<platform::sim::SimInput>();
  std::shared_ptr<const engines::native::TranscribeLibrary> library_;
};

}  // namespace murmex::pagehost
