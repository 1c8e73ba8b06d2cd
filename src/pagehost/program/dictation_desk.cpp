#include "pagehost/program/dictation_desk.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <span>

#include "audio/testing/sim_audio_app.h"
#include "common/json_text.h"
#include "engines/testing/native_fixture.h"
#include "platform/sim/sim_clipboard.h"
#include "platform/testing/child_process.h"
#include "platform/testing/standin.h"
#include "transcription/testing/manager_harness.h"

namespace murmex::pagehost {

namespace {

std::shared_ptr<platform::sim::SimClipboard> clipboard_of(const platform::Platform& platform) {
  return std::dynamic_pointer_cast<platform::sim::SimClipboard>(platform.clipboard);
}

// The keys of "ctrl+shift+a"; none when a name is not one of them.
std::vector<std::uint16_t> combo(std::string_view text) {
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
    else if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) keys.push_back(vk::letter(name[0]));
    else return {};
    text = plus == std::string_view::npos ? std::string_view{} : text.substr(plus + 1);
  }
  return keys;
}

}  // namespace

Status DictationDesk::install(platform::Platform& platform, assembly::SpeechParts& speech,
                              const std::filesystem::path& app_data, std::string_view spoken) {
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

void DictationDesk::add_lines(HostLines& lines) {
  lines.add("desk select", [this](std::string_view text) {
    field_->set_text(text);
    field_->select(0, field_->text16().size());
    focus_->set_foreground(kEditor);
    return std::string("ok");
  });
  lines.add("desk keys", [this](std::string_view text) {
    const auto keys = combo(text);
    if (keys.empty()) return std::string("error unknown keys: ") + std::string(text);
    for (auto key : keys) input_->press(key);
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) input_->release(*it);
    return std::string("ok");
  });
  lines.add("desk speak", [this](std::string_view) { return std::string(speak() ? "ok" : "error not heard"); });
  lines.add("desk edition", [this](std::string_view edition) {
    if (edition != "full") return "error not an edition: " + std::string(edition);
    full_edition_ = true;
    return std::string("ok");
  });
  lines.add("desk field", [this](std::string_view) {
    std::string reply = "field ";
    json::append_json_string(reply, field_->text());
    return reply;
  });
}

bool DictationDesk::answer(const platform::PageCallRequest& request, const platform::PageReply& reply) const {
  if (!full_edition_ || (request.command != "ai_chat_supported" && request.command != "cloud_post_process_supported"))
    return false;
  reply(true, "true");
  return true;
}

// The spoken text read aloud by espeak-ng (made once), with half a second of
// silence around it so the voice-activity model hears it start and end; in
// the 30 ms blocks a capture callback brings.
bool DictationDesk::speak() {
  if (!mic_) return false;
  if (speech_.empty()) {
    const auto raw = scratch_.path() / "spoken.f32";
    const std::vector<std::string> raw_floats = {"-r", "16000", "-c", "1",  "-e", "floating-point",
                                                 "-b", "32",    "-t", "raw"};
    if (auto made =
            test_support::make_speech(spoken_, scratch_.path() / "spoken.wav", raw_floats, raw, {"pad", "0.5", "0.5"});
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

}  // namespace murmex::pagehost
