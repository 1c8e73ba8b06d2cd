// murmex_pagehost: serves pages and a command bridge on 127.0.0.1 for browser
// tests. Prints one line with its address, its token and the key of each
// window (main, and every --window label), then serves until its standard
// input closes:
//
//   murmex_pagehost --pages DIR [--window LABEL]...
//   murmex_pagehost --program DATA_DIR [--window LABEL]... [UPDATE OPTIONS]
//   murmex_pagehost listening on ORIGIN token TOKEN windows main=KEY,LABEL=KEY
//
// With --pages it serves the test pages of DIR and the bridge's test commands.
// With --program it runs the whole desktop program on the simulated desktop,
// its application data in DATA_DIR, and serves the program's own embedded
// pages (with their content-security policy) and its page calls, as its web
// views would (a page's file watches see the real changes in DATA_DIR); the
// line is printed once start-up has finished. While the
// program runs, a line "refuse COMMAND" on standard input makes every later
// call of COMMAND fail as a refusal of the program would, "allow COMMAND"
// ends that, and each is answered with a line "ok". "pick PATH" makes the
// next file dialogs answer PATH ("pick" alone: dismissed), and "link URL"
// opens URL as the system hands the program a link it registered for; each is
// answered with "ok" ("link" with "no listener" when nothing took it).
//
// With --microphone the simulated desktop has one microphone, "Test
// Microphone", that hears a steady tone, and one speaker; a line "launch
// ARG..." starts the program a second time with those arguments (as
// "--toggle-transcription" does from a shell), handed to the running one and
// answered "ok". The recordings the program's pages may play are served under
// /asset/<path>, checked as the program's web views check them.
//
// With --desk SPOKEN the program also gets a desk to dictate at: an editor in
// front whose text field the keyboard types into, a 16 kHz microphone, the
// stand-in speech library and a model (selected by the settings as
// "standin-desk") that hears SPOKEN in whatever it is played, streaming it
// word by word. Lines drive it,
// each answered with one line:
//   desk select TEXT   the editor holds TEXT, all of it selected     -> ok
//   desk keys COMBO    the user presses and lets go of COMBO          -> ok
//                      (key names joined by "+": ctrl, shift, alt, a letter, space, escape)
//   desk speak         SPOKEN, read aloud, into the microphone       -> ok
//   desk field         the editor's text                              -> field JSON-STRING
//   desk edition full  the edition probes answer true from now on, so the
//                      pages show their language-model controls       -> ok
//
// A line "emit EVENT JSON"
// sends the event with that payload (null without one) to every window, on
// the road the program's own events take, and is answered "ok" or "error WHY".
//
// With --dictation as well, the simulated desktop has a 16 kHz microphone, a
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
//
// Update options (with --program), for a test's own update server: the
// updater trusts the minisign public key of --updater-key (Base64 of the key
// file) instead of the build's; --trust makes the program's network clients
// trust the CA certificates of a PEM file; --connect HOST=PORT sends their
// connections to HOST to that loopback port. Each package the simulated
// installer receives is announced with a line
// "update installed FILE_NAME VERSION SIZE". A restart the pages ask for ends
// the program (the page host serves on until its input closes).
//
// With --default-model BYTES the program's default speech model is a test
// file of that many bytes, served by a loopback server of the host at a
// steady pace that stops halfway until a line "release default-model"
// arrives (answered "ok"), so a test can watch the first-run download at
// every stage.
//
// A line "microphone-access allow" (or "deny") sets the user's Windows
// switch for the microphone in the simulated registry, answered "ok".
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_context/app_handle.h"
#include "audio/testing/sim_audio_app.h"
#include "audio/wav_reader.h"
#include "brand/brand.h"
#include "engines/testing/native_fixture.h"
#include "bridge/bridge.h"
#include "bridge/event_fanout.h"
#include "bridge/testing/test_commands.h"
#include "cli/cli_args.h"
#include "common/channel.h"
#include "common/json_text.h"
#include "common/sha256.h"
#include "common/testing/http_test_server.h"
#include "common/testing/test_files.h"
#include "engines/native/transcribe_library.h"
#include "common/thread.h"
#include "engines/testing/native_fixture.h"
#include "pagehost/page_host.h"
#include "platform/sim/sim_audio.h"
#include "platform/sim/sim_file_dialog.h"
#include "platform/sim/sim_input.h"
#include "platform/sim/sim_keyboard.h"
#include "platform/sim/sim_input.h"
#include "platform/sim/sim_platform.h"
#include "platform/sim/sim_process_launcher.h"
#include "platform/sim/sim_window_control.h"
#include "models/bundled_model.h"
#include "models/default_model.h"
#include "platform/dynamic_library.h"
#include "platform/sim/sim_process_launcher.h"
#include "platform/sim/sim_update_installer.h"
#include "platform/sim/sim_window_focus.h"
#include "platform/system_platform.h"
#include "platform/testing/child_process.h"
#include "platform/testing/standin.h"
#include "platform/testing/test_event_names.h"
#include "plugins/plugin_commands.h"
#include "shell/startup.h"
#include "webui/app_config.h"
#include "shell/testing/shell_desktop.h"
#include "shortcuts/bound_hotkeys.h"
#include "transcription/testing/manager_harness.h"

namespace {

using namespace murmex;

struct Options {
  pagehost::PageHostOptions host;
  std::optional<std::filesystem::path> program_data;
  std::vector<std::string> labels = {"main"};
  bool microphone = false;
  std::optional<std::string> desk_spoken;
  bool dictation = false;
  std::optional<std::string> updater_key;
  http::NetworkOverrides network;
  std::optional<std::uint64_t> default_model_bytes;
};

std::optional<Options> parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--pages" && i + 1 < argc) {
      options.host.pages = argv[++i];
    } else if (arg == "--program" && i + 1 < argc) {
      options.program_data = argv[++i];
    } else if (arg == "--desk" && i + 1 < argc) {
      options.desk_spoken = argv[++i];
    } else if (arg == "--dictation") {
      options.dictation = true;
    } else if (arg == "--default-model" && i + 1 < argc) {
      options.default_model_bytes = std::stoull(argv[++i]);
    } else if (arg == "--window" && i + 1 < argc) {
      options.labels.emplace_back(argv[++i]);
    } else if (arg == "--microphone") {
      options.microphone = true;
    } else if (arg == "--updater-key" && i + 1 < argc) {
      options.updater_key = argv[++i];
    } else if (arg == "--trust" && i + 1 < argc) {
      options.network.ca_file = argv[++i];
    } else if (arg == "--connect" && i + 1 < argc) {
      const std::string_view target = argv[++i];
      const auto equals = target.find('=');
      if (equals == std::string_view::npos) return std::nullopt;
      const int port = std::atoi(std::string(target.substr(equals + 1)).c_str());
      if (port <= 0 || port > 65535) return std::nullopt;
      options.network.loopback_ports[std::string(target.substr(0, equals))] = static_cast<std::uint16_t>(port);
    } else {
      return std::nullopt;
    }
  }
  if (options.program_data.has_value() == !options.host.pages.empty()) return std::nullopt;
  if (options.desk_spoken && !options.program_data) return std::nullopt;
  if (options.dictation && !options.program_data) return std::nullopt;
  if (options.default_model_bytes && (!options.program_data || *options.default_model_bytes < 2)) return std::nullopt;
  return options;
}

void announce(pagehost::PageHost& host, const std::vector<std::string>& labels) {
  std::string keys;
  for (const auto& label : labels) keys += (keys.empty() ? "" : ",") + label + "=" + host.window_key(label);
  std::printf("murmex_pagehost listening on %s token %s windows %s\n", host.origin().c_str(), host.token().c_str(),
              keys.c_str());
  std::fflush(stdout);
}

int serve_test_pages(Options options) {
  auto windows = std::make_shared<bridge::EventFanout>();
  auto platform = platform::sim::make_platform(std::make_shared<platform::sim::SimDesktop>());
  platform.events = windows;
  auto app = std::make_shared<AppHandle>(std::move(platform));
  app->state().manage(std::make_shared<bridge::test_support::TestCounter>());
  bridge::Bridge bridge(app, bridge::test_support::test_command_table());

  auto host = pagehost::PageHost::start(bridge, windows, std::move(options.host));
  if (!host) {
    std::fprintf(stderr, "murmex_pagehost: %s\n", host.error().c_str());
    return 1;
  }
  announce(**host, options.labels);
  for (std::string line; std::getline(std::cin, line);) {
  }
  (*host)->stop();
  return 0;
}

// What the program hands its web views: the pages and the handler of their
// calls. The handler runs each call on the program's main thread, as the
// desktop's web views do, unless the test made the command refused.
class HostedWebContent final : public platform::WebContent {
 public:
  explicit HostedWebContent(std::shared_ptr<platform::EventLoop> loop) : loop_(std::move(loop)) {}

  void serve_assets(platform::WebAssetSource source) override {
    std::lock_guard lock(mutex_);
    source_ = std::move(source);
  }
  void serve_files(platform::WebFileResolver resolver) override {
    std::lock_guard lock(mutex_);
    files_ = std::move(resolver);
  }
  void handle_calls(platform::PageCallHandler handler) override {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }

  std::optional<platform::WebAsset> load(std::string_view path) const {
    std::lock_guard lock(mutex_);
    return source_ ? source_(path) : std::nullopt;
  }

  // A recording, as the web views' file protocol serves it: the address
  // goes to the program's resolver, which refuses anything outside its folder.
  std::optional<platform::WebAsset> file(std::string_view address) const {
    platform::WebFileResolver resolver;
    {
      std::lock_guard lock(mutex_);
      resolver = files_;
    }
    if (!resolver) return std::nullopt;
    auto path = resolver(address);
    if (!path) {
      std::fprintf(stderr, "murmex_pagehost: %s\n", path.error().c_str());
      return std::nullopt;
    }
    std::string body = test_support::read_file(*path);
    if (body.empty()) return std::nullopt;
    return platform::WebAsset{std::move(body), "audio/wav", false, {}};
  }

  void call(platform::PageCallRequest request, platform::PageReply reply) const {
    platform::PageCallHandler handler;
    {
      std::lock_guard lock(mutex_);
      if (refused_.count(request.command)) {
        std::string error;
        json::append_json_string(error, "Command " + request.command + " refused by the test");
        return reply(false, std::move(error));
      }
      handler = handler_;
    }
    if (!handler) return reply(false, "\"the program is not running\"");
    auto posted = loop_->post([handler, request = std::move(request), reply]() mutable { handler(std::move(request), reply); });
    if (!posted) reply(false, "\"the program has stopped\"");
  }

  void refuse(std::string command, bool refused) {
    std::lock_guard lock(mutex_);
    if (refused) refused_.insert(std::move(command));
    else refused_.erase(command);
  }

 private:
  std::shared_ptr<platform::EventLoop> loop_;
  mutable std::mutex mutex_;
  platform::WebAssetSource source_;
  platform::PageCallHandler handler_;
  platform::WebFileResolver files_;
  std::set<std::string, std::less<>> refused_;
};

// Events one page sends another ("open-section"), delivered like the program's.
class FanoutRelay final : public platform::PageRelay {
 public:
  explicit FanoutRelay(std::shared_ptr<bridge::EventFanout> windows) : windows_(std::move(windows)) {}
  Status relay(std::string_view event, const platform::EventTarget& target, std::string payload_json) override {
    return windows_->emit(platform::TestEventNames::make(event), target, std::move(payload_json));
  }

 private:
  std::shared_ptr<bridge::EventFanout> windows_;
};

// ---- the dictation desk (--desk): the simulated desktop's own drivers put
// where the program looks for a user, a microphone and a speech engine.
class DictationDesk {
 public:
  static constexpr platform::WindowHandle kEditor = 100;
  static constexpr platform::WindowHandle kEditorField = 101;
  static constexpr const char* kModelId = "standin-desk";

  // Fits the desk into `platform` and writes the model into the program's
  // models folder under `app_data`; an error when the speech library cannot load.
  Status install(platform::Platform& platform, assembly::SpeechParts& speech, const std::filesystem::path& app_data,
                 std::string_view spoken) {
    spoken_ = std::string(spoken);
    platform::sim::attach_audio(platform, audio_);
    mic_ = audio::test_support::add_16k_mic(*audio_, "Desk Microphone");
    platform.input_hooks = input_;
    platform.global_shortcuts = input_;
    focus_->open_window(kEditor);
    focus_->set_foreground(kEditor);
    focus_->set_focused_control(kEditor, kEditorField);
    platform.window_focus = focus_;
    keyboard_ = std::make_shared<platform::sim::SimKeyboard>(system_clock(), clipboard_of(platform));
    keyboard_->set_window_focus(focus_);
    keyboard_->attach_field(kEditorField, field_);
    platform.key_synthesis = keyboard_;

    std::error_code ec;
    std::filesystem::create_directories(app_data / "models", ec);
    // It streams: each block of sound it is fed commits one more word of the
    // spoken text, all but the last; its final text is the whole of it.
    auto model = transcription::testing::speech_model(spoken);
    std::vector<std::string> committed = {""};
    for (std::size_t space = spoken.find(' '); space != std::string_view::npos; space = spoken.find(' ', space + 1))
      committed.emplace_back(spoken.substr(0, space));
    model.set_strings(test_support::standin_keys::kStreamCommitted, committed);
    model.set_string(test_support::standin_keys::kStreamFinal, spoken);
    model.write(app_data / "models" / (std::string(kModelId) + ".gguf"));
    // The program starts the library's back ends itself, as with the real one.
    speech.library = engines::native::testing::load_standin(scratch_, engines::native::testing::kOneCpu, false);
    if (!speech.library) return Error{"the stand-in speech library did not load"};
    return {};
  }

  // One line of standard input; none when it is not the desk's.
  std::optional<std::string> handle(std::string_view line) {
    if (!line.starts_with("desk ")) return std::nullopt;
    line.remove_prefix(5);
    const auto space = line.find(' ');
    const std::string_view verb = line.substr(0, space);
    const std::string_view rest = space == std::string_view::npos ? std::string_view{} : line.substr(space + 1);
    if (verb == "select") {
      field_->set_text(rest);
      field_->select(0, field_->text16().size());
      focus_->set_foreground(kEditor);
      return "ok";
    }
    if (verb == "keys") {
      const auto keys = combo(rest);
      if (keys.empty()) return "error unknown keys";
      for (auto key : keys) input_->press(key);
      for (auto it = keys.rbegin(); it != keys.rend(); ++it) input_->release(*it);
      return "ok";
    }
    if (verb == "speak") return speak() ? "ok" : "error not heard";
    if (verb == "edition" && rest == "full") {
      full_edition_ = true;
      return "ok";
    }
    if (verb == "field") {
      std::string reply = "field ";
      json::append_json_string(reply, field_->text());
      return reply;
    }
    return "error unknown desk line";
  }

  // A page call the desk answers itself: the edition probes, once told so.
  bool answer(const platform::PageCallRequest& request, const platform::PageReply& reply) const {
    if (!full_edition_ || (request.command != "ai_chat_supported" && request.command != "cloud_post_process_supported"))
      return false;
    reply(true, "true");
    return true;
  }

 private:
  static std::shared_ptr<platform::sim::SimClipboard> clipboard_of(const platform::Platform& platform) {
    return std::dynamic_pointer_cast<platform::sim::SimClipboard>(platform.clipboard);
  }

  static std::vector<std::uint16_t> combo(std::string_view text) {
    namespace vk = platform::sim::vk;
    std::vector<std::uint16_t> keys;
    while (!text.empty()) {
      const auto plus = text.find('+');
      const std::string_view name = text.substr(0, plus);
      if (name == "ctrl") keys.push_back(vk::kLeftControl);
      else if (name == "shift") keys.push_back(vk::kLeftShift);
      else if (name == "alt") keys.push_back(vk::kLeftMenu);
      else if (name == "space") keys.push_back(vk::kSpace);
      else if (name == "escape") keys.push_back(vk::kEscape);
      else if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0])))
        keys.push_back(vk::letter(name[0]));
      else return {};
      text = plus == std::string_view::npos ? std::string_view{} : text.substr(plus + 1);
    }
    return keys;
  }

  // The spoken text read aloud by espeak-ng (made once), with half a second of
  // silence around it so the voice-activity model hears it start and end; in
  // the 30 ms blocks a capture callback brings.
  bool speak() {
    if (speech_.empty()) {
      const auto raw = scratch_.path() / "spoken.f32";
      const std::vector<std::string> raw_floats = {"-r", "16000", "-c", "1", "-e", "floating-point", "-b", "32",
                                                   "-t", "raw"};
      if (auto made = test_support::make_speech(spoken_, scratch_.path() / "spoken.wav", raw_floats, raw,
                                                {"pad", "0.5", "0.5"});
          !made) {
        std::fprintf(stderr, "murmex_pagehost: %s\n", made.error().c_str());
        return false;
      }
      std::ifstream in(raw, std::ios::binary);
      std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      speech_.resize(bytes.size() / sizeof(float));
      std::memcpy(speech_.data(), bytes.data(), speech_.size() * sizeof(float));
      if (speech_.empty()) return false;
    }
    constexpr std::size_t kBlock = 480;
    for (std::size_t at = 0; at < speech_.size(); at += kBlock) {
      const auto block = std::span<const float>(speech_).subspan(at, std::min(kBlock, speech_.size() - at));
      mic_->feed(platform::sim::SimBuffer::from_floats(platform::SampleFormat::F32, block));
    }
    return mic_->wait_drained(std::chrono::seconds(30));
  }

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
// ---- end of the dictation desk
// ---- a simulated dictation, driven by the test's lines -----------------------

constexpr std::uint32_t kMicRate = 16000;
constexpr auto kToneBlock = std::chrono::milliseconds(20);

// The microphone, keyboard and speech library of a dictation on the simulated
// desktop; what the test's lines do to them.
class SimulatedDictation {
 public:
  explicit SimulatedDictation(std::filesystem::path models_dir) : models_dir_(std::move(models_dir)) {
    mic_ = audio::test_support::add_16k_mic(*audio_, "Simulated Microphone");
    library_ = engines::native::testing::load_standin(scratch_, engines::native::testing::kOneCpu);
  }

  void attach(shell::DesktopEnvironment& env) const {
    platform::sim::attach_audio(env.platform, audio_);
    env.platform.input_hooks = input_;
    env.platform.global_shortcuts = input_;
    env.platform.raw_input = input_;
    env.speech.library = library_;
  }

  // The answer to one of its lines; none for a line that is not one of them.
  std::optional<std::string> answer(std::string_view line) {
    if (auto rest = after(line, "speech ")) return speech(*rest);
    if (auto rest = after(line, "press ")) return keys(*rest, true);
    if (auto rest = after(line, "release ")) return keys(*rest, false);
    if (auto rest = after(line, "mic tone ")) return tone(*rest);
    if (line == "mic silence") {
      mic_->set_idle_fill(platform::sim::SimBuffer::silence(platform::SampleFormat::F32, 0), std::chrono::milliseconds(1));
      return "ok";
    }
    if (auto rest = after(line, "mic wav ")) return wav(*rest);
    if (line == "mic deny") {
      mic_->deny_access();
      return "ok";
    }
    if (line == "mic allow") {
      mic_->clear_failures();
      return "ok";
    }
    return std::nullopt;
  }

 private:
  static std::optional<std::string_view> after(std::string_view line, std::string_view head) {
    if (!line.starts_with(head)) return std::nullopt;
    return line.substr(head.size());
  }

  std::string speech(std::string_view texts) {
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
    if (finish_ms) model.set_u32(test_support::standin_keys::call_key("stream_finalize", test_support::standin_keys::kCallDelayMs), *finish_ms);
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

  std::string keys(std::string_view binding, bool down) {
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

  std::string tone(std::string_view hz_text) {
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

  std::string wav(std::string_view path) {
    auto reader = audio::open_wav_reader(std::filesystem::path(std::string(path)));
    if (!reader) return "error " + reader.error();
    if (reader->spec().channels != 1 || reader->spec().sample_rate != kMicRate)
      return "error the file is not 16 kHz mono";
    auto samples = reader->read_samples();
    if (!samples) return "error " + samples.error();
    mic_->feed(platform::sim::SimBuffer::from_floats(platform::SampleFormat::F32, *samples));
    return "ok";
  }

  test_support::ScratchDir scratch_{"murmex-pagehost-speech"};
  std::filesystem::path models_dir_;
  std::shared_ptr<platform::sim::SimAudioHost> audio_ = std::make_shared<platform::sim::SimAudioHost>();
  std::shared_ptr<platform::sim::SimEndpoint> mic_;
  std::shared_ptr<platform::sim::SimInput> input_ = std::make_shared<platform::sim::SimInput>();
  std::shared_ptr<const engines::native::TranscribeLibrary> library_;
};

// Where Windows keeps the user's switch for apps' use of the microphone.
constexpr std::string_view kMicrophoneConsentKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\microphone";

// A connection that lets a moment pass before each write, so a download
// through it moves at a pace a page can follow.
class PacedConnection final : public test_support::HttpConnection {
 public:
  PacedConnection(test_support::TestHttpServer& server, test_support::HttpConnection& inner, Clock::Duration pause)
      : HttpConnection(server), inner_(inner), pause_(pause) {}
  bool send(std::string_view bytes) override {
    system_clock()->sleep_for(pause_);
    return inner_.send(bytes);
  }
  void close_abruptly() override { inner_.close_abruptly(); }

 private:
  test_support::HttpConnection& inner_;
  Clock::Duration pause_;
};

// A model the stand-in speech library loads, padded to `bytes`.
std::string loadable_model(std::uint64_t bytes) {
  std::string model = test_support::scripted_model().bytes();
  if (model.size() < bytes) model += test_support::patterned_bytes(bytes - model.size());
  return model;
}

// The default model as a test serves it: its record, the file (one the
// stand-in speech library loads), and the loopback server that holds the
// transfer halfway until released.
struct DefaultModelServer {
  explicit DefaultModelServer(std::uint64_t bytes)
      : content(std::make_shared<const std::string>(loadable_model(bytes))) {
    spec = models::bundled_model_spec();
    spec.size_bytes = content->size();
    spec.sha256 = sha256_hex(*content);
    spec.extra_files.clear();
    auto serve = test_support::serve_content(
        content, {.hold_at = content->size() / 2, .hold_gate = &halfway, .write_size = 64 * 1024});
    server.route("/default/" + spec.filename, [this, serve](const test_support::HttpRequest& request,
                                                           test_support::HttpConnection& connection) {
      PacedConnection paced(server, connection, std::chrono::milliseconds(20));
      serve(request, paced);
    });
  }

  http::NetworkOverrides network() const {
    http::NetworkOverrides overrides{.loopback_http = true};
    overrides.addresses[std::string(models::kDefaultServerAddressName)] = server.url("/default/" + spec.filename);
    return overrides;
  }

  std::shared_ptr<const std::string> content;
  models::BundledModelSpec spec;
  test_support::Gate halfway;
  test_support::TestHttpServer server;
};

int serve_program(Options options) {
  shell::testing::ShellDesktop desktop;
  desktop.desktop->set_data_root(*options.program_data);
  desktop.desktop->set_executable_path(*options.program_data / "murmex");
  auto windows = std::make_shared<bridge::EventFanout>();
  auto web = std::make_shared<HostedWebContent>(desktop.shell);

  shell::DesktopEnvironment env;
  env.platform = desktop.platform();
  env.platform.events = windows;
  env.platform.web = web;
  env.platform.window_control = std::make_shared<platform::sim::SimWindowControl>(desktop.windows);
  env.platform.page_relay = std::make_shared<FanoutRelay>(windows);
  // The program's data folder is a real one, so a page's file watch watches
  // it with the system's own watcher and streams what really changes there.
  env.platform.file_watcher = platform::make_system_platform("murmex_pagehost").file_watcher;
  auto files = std::make_shared<platform::sim::SimFileDialog>();
  env.platform.file_dialog = files;
  if (options.microphone) {
    auto audio = std::make_shared<platform::sim::SimAudioHost>();
    auto microphone = audio->add_input("Test Microphone");
    audio->set_default(platform::DataFlow::Capture, microphone);
    audio->set_default(platform::DataFlow::Render, audio->add_output("Test Speakers"));
    // A 440 Hz tone at half scale, 10 ms a buffer, for as long as a stream listens.
    std::vector<float> tone(480);
    for (std::size_t i = 0; i < tone.size(); ++i) {
      const double phase = 2.0 * 3.14159265358979 * 440.0 * static_cast<double>(i) / 48000.0;
      tone[i] = 0.5f * static_cast<float>(std::sin(phase));
    }
    microphone->set_idle_fill(platform::sim::SimBuffer::from_floats(platform::SampleFormat::F32, tone),
                              std::chrono::milliseconds(10));
    platform::sim::attach_audio(env.platform, audio);
  }
  env.network = options.network;
  std::unique_ptr<DefaultModelServer> model_server;
  if (options.default_model_bytes) {
    model_server = std::make_unique<DefaultModelServer>(*options.default_model_bytes);
    env.speech.model_sources.default_spec = &model_server->spec;
    env.network = model_server->network();
    // The downloaded model is taken into use, so the speech library must be there to load it.
    auto library = engines::native::TranscribeLibrary::open(*platform::system_library_loader(),
                                                            test_support::standin_library_path());
    if (!library) {
      std::fprintf(stderr, "murmex_pagehost: %s\n", library.error().c_str());
      return 1;
    }
    env.speech.library = std::move(library).value();
  }
  env.argv = {(*options.program_data / "murmex").string()};
  env.working_dir = *options.program_data;
  std::optional<DictationDesk> desk;
  if (options.desk_spoken) {
    if (auto installed = desk.emplace().install(env.platform, env.speech, *options.program_data / "com.murmex.app",
                                                *options.desk_spoken);
        !installed) {
      std::fprintf(stderr, "murmex_pagehost: %s\n", installed.error().c_str());
      return 1;
    }
  }
  std::unique_ptr<SimulatedDictation> dictation;
  if (options.dictation) {
    dictation = std::make_unique<SimulatedDictation>(*options.program_data / brand::brand().identifier / "models");
    dictation->attach(env);
  }
  // A restart (after an update) starts the program anew on the simulated
  // desktop, then this one ends; what else the pages ask the system to open
  // (a settings page, a link) is only recorded.
  env.platform.launcher = std::make_shared<platform::sim::SimProcessLauncher>();
  env.platform.update_installer = std::make_shared<platform::sim::SimUpdateInstaller>(
      "windows-x86_64", [](const platform::UpdatePackage& package) {
        std::printf("update installed %s %s %zu\n", package.file_name.c_str(), package.version.c_str(),
                    package.bytes.size());
        std::fflush(stdout);
      });
  if (options.updater_key) {
    auto config = nlohmann::json::parse(*webui::plugin_config(webui::app_config(), "updater"));
    config["pubkey"] = *options.updater_key;
    env.plugin_commands = plugins::plugin_commands(config.dump());
  }
  // Standard output carries the host's own lines; the program's log goes beside them.
  env.console = [](std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  };

  // The last step of start-up runs on the main thread just before its loop;
  // the page host starts once the loop takes work, so the first call finds
  // the program running. A start-up that fails drops the sender unused.
  auto [ready, started] = channel<bool>();
  env.on_step = [ready = std::make_shared<Sender<bool>>(std::move(ready)), &desktop](std::string_view step) {
    if (step == shell::steps::kVisibility) (void)desktop.shell->post([ready] { ready->send(true); });
  };

  int result = 0;
  auto serving = spawn_named("murmex-pagehost-program", [&, started = std::move(started)]() mutable {
    options.host.assets = [web](std::string_view path) {
      constexpr std::string_view kFiles = "/asset/";
      return path.starts_with(kFiles) ? web->file(path.substr(kFiles.size())) : web->load(path);
    };
    options.host.calls = [web, desk = desk ? &*desk : nullptr](platform::PageCallRequest request,
                                                               platform::PageReply reply) {
      if (desk && desk->answer(request, reply)) return;
      web->call(std::move(request), std::move(reply));
    };
    std::unique_ptr<pagehost::PageHost> host;
    std::string line;
    if (started.recv()) {
      auto made = pagehost::PageHost::start(windows, std::move(options.host));
      if (!made) {
        std::fprintf(stderr, "murmex_pagehost: %s\n", made.error().c_str());
        result = 1;
      } else {
        host = std::move(made).value();
        announce(*host, options.labels);
        while (std::getline(std::cin, line)) {
          if (auto answer = desk ? desk->handle(line) : std::nullopt) {
            std::printf("%s\n", answer->c_str());
            std::fflush(stdout);
            continue;
          }
          const bool refuse = line.starts_with("refuse ");
          if (refuse || line.starts_with("allow ")) {
            web->refuse(line.substr(line.find(' ') + 1), refuse);
            std::printf("ok\n");
            std::fflush(stdout);
          } else if (line.starts_with("launch")) {
            std::vector<std::string> args = {(*options.program_data / "murmex").string()};
            std::istringstream words(line.substr(6));
            for (std::string word; words >> word;) args.push_back(word);
            auto claimed = desktop.shell->claim(args, *options.program_data, {});
            if (!claimed) std::fprintf(stderr, "murmex_pagehost: %s\n", claimed.error().c_str());
            std::printf("ok\n");
            std::fflush(stdout);
          } else if (line.starts_with("emit ")) {
            const std::string_view rest = std::string_view(line).substr(5);
            const auto space = rest.find(' ');
            const std::string event(rest.substr(0, space));
            std::string payload = space == std::string_view::npos ? "null" : std::string(rest.substr(space + 1));
            const auto sent = windows->emit(platform::TestEventNames::make(event), platform::EventTarget::all_windows(),
                                            std::move(payload));
            std::printf("%s\n", sent ? "ok" : ("error " + sent.error()).c_str());
            std::fflush(stdout);
          } else if (auto answer = dictation ? dictation->answer(line) : std::nullopt) {
            std::printf("%s\n", answer->c_str());
            std::fflush(stdout);
          }
          if (line == "pick" || line.starts_with("pick ")) {
            std::optional<platform::PickedItem> item;
            if (line != "pick") item = platform::PickedItem{std::filesystem::path(line.substr(5)), {}};
            files->answer(std::move(item));
            std::printf("ok\n");
            std::fflush(stdout);
          }
          if (line.starts_with("link ")) {
            const bool taken = desktop.shell->open_urls({line.substr(5)});
            std::printf(taken ? "ok\n" : "no listener\n");
            std::fflush(stdout);
          }
          if (line == "microphone-access allow" || line == "microphone-access deny") {
            desktop.registry->set_value(platform::RegistryRoot::CurrentUser, kMicrophoneConsentKey, "Value",
                                        platform::RegistryValue::make_text(line.substr(line.find(' ') + 1)));
            std::printf("ok\n");
            std::fflush(stdout);
          }
          if (line == "release default-model" && model_server) {
            model_server->halfway.open();
            std::printf("ok\n");
            std::fflush(stdout);
          }
        }
        host->stop();
      }
    }
    desktop.shell->request_exit(result);
  });
  if (!serving) {
    std::fprintf(stderr, "murmex_pagehost: %s\n", serving.error().c_str());
    return 1;
  }
  const int code = shell::run_desktop(cli::CliArgs{}, std::move(env));
  (void)serving->join();
  return result != 0 ? result : code;
}

}  // namespace

int main(int argc, char** argv) {
  auto options = parse(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "usage: %s (--pages DIR | --program DATA_DIR [--microphone | --desk SPOKEN | --dictation]"
                 " [--default-model BYTES] [--updater-key KEY] [--trust PEM] [--connect HOST=PORT]...)"
                 " [--window LABEL]...\n",
                 argv[0]);
    return 2;
  }
  return options->program_data ? serve_program(std::move(*options)) : serve_test_pages(std::move(*options));
}
