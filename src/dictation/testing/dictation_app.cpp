#include "dictation/testing/dictation_app.h"

#include <algorithm>
#include <stdexcept>

#include <gtest/gtest.h>

#include "delivery/delivery_state.h"
#include "settings/settings_service.h"

namespace murmex::dictation::test_support {

void Journal::add(std::string line) {
  {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }
  added_.notify_all();
}

bool Journal::wait_for(std::string_view line) const {
  std::unique_lock lock(mutex_);
  return added_.wait_for(lock, std::chrono::seconds(10),
                         [&] { return std::find(lines_.begin(), lines_.end(), line) != lines_.end(); });
}

std::vector<std::string> Journal::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::vector<std::string> Journal::with_prefix(std::string_view prefix) const {
  std::vector<std::string> out;
  for (auto& line : lines())
    if (std::string_view(line).substr(0, prefix.size()) == prefix) out.push_back(line);
  return out;
}

bool Journal::contains(std::string_view line) const {
  for (auto& l : lines())
    if (l == line) return true;
  return false;
}

void Journal::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

Status FakeRecording::ensure_recorder() {
  journal_->add("ensure_recorder");
  return {};
}

Status FakeRecording::try_start_recording(std::string_view binding_id, audio::VadMode mode) {
  journal_->add("start_recording:" + std::string(binding_id) + ":" + std::to_string(static_cast<int>(mode)));
  std::lock_guard lock(mutex_);
  if (start_failure_) return Error{*start_failure_};
  if (busy.exchange(true)) return Error{"Already recording"};
  return {};
}

void FakeRecording::fail_start(std::optional<std::string> message) {
  std::lock_guard lock(mutex_);
  start_failure_ = std::move(message);
}

std::uint64_t FakeRecording::current_stop_generation() const {
  const int read = ++generation_reads;
  if (before_generation_read) before_generation_read(read);
  return generation.load();
}

void FakeRecording::cancel_recording() {
  journal_->add("cancel_recording");
  if (throw_on_cancel.load()) throw std::runtime_error("cancel broke");
  generation.fetch_add(1);
  busy.store(false);
}

std::optional<std::vector<float>> FakeRecording::stop_recording(std::string_view binding_id,
                                                                std::uint64_t generation_read,
                                                                const settings::AppSettings& settings) {
  journal_->add("stop_recording:" + std::string(binding_id) + ":" + std::to_string(generation_read));
  stop_settings = settings;
  busy.store(false);
  return on_stop ? on_stop() : std::nullopt;
}

void FakeRecording::apply_mute_while_recording() { journal_->add("mute"); }
void FakeRecording::remove_mute() { journal_->add("unmute"); }

bool FakeTranscription::start_stream() {
  journal_->add("stream:start");
  return !began.exchange(true);
}

void FakeTranscription::cancel_stream_worker() {
  journal_->add("stream:cancel");
  began.store(false);
  chat_stream_mode.store(false);
}

bool FakeTranscription::set_chat_stream_mode(bool on) {
  journal_->add(on ? "chat_stream_mode:on" : "chat_stream_mode:off");
  return chat_stream_mode.exchange(on);
}

Result<std::optional<std::string>> FakeTranscription::finalize_live_stream() {
  journal_->add("stream:finalize");
  began.store(false);
  return on_finalize ? on_finalize() : Result<std::optional<std::string>>(std::nullopt);
}

Result<transcription::EngineText> FakeTranscription::transcribe(std::vector<float> samples,
                                                                const settings::AppSettings& settings) {
  journal_->add("transcribe:" + std::to_string(samples.size()));
  transcribe_settings = settings;
  Result<std::string> text = on_transcribe ? on_transcribe(samples) : Result<std::string>(std::string());
  if (!text) return std::move(text).take_error();
  return transcription::EngineText{std::move(*text), custom_words_in_prompt};
}

transcription::LiveTypingFinish FakeTranscription::finish_live_typing(std::string_view transcript,
                                                                      const settings::AppSettings&) {
  journal_->add("live_typing:finish:" + std::string(transcript));
  return on_finish_live_typing ? on_finish_live_typing() : transcription::LiveTypingFinish{};
}

void FakeTranscription::maybe_unload_immediately(std::string_view reason, const settings::AppSettings&) {
  journal_->add("unload_check:" + std::string(reason));
}

void FakeTranscription::maybe_unload_immediately(std::string_view reason) {
  journal_->add("unload_check:" + std::string(reason));
}

std::optional<std::string> FakeTranscription::current_model_id() const { return current_model; }

std::string FakeTranscription::resolve_language_for_model(std::string_view selected,
                                                          const models::ModelInfo& model) const {
  // Enough for the tests: a model that knows Chinese keeps a script choice.
  for (const auto& language : model.supported_languages)
    if (language == "zh") return std::string(selected);
  return model.supported_languages.empty() ? std::string(selected) : model.supported_languages.front();
}

void FakeShell::update_tray_icon(TrayIconState state) {
  static constexpr const char* kNames[] = {"idle", "recording", "transcribing"};
  journal_->add(std::string("tray:") + kNames[static_cast<int>(state)]);
}

void FakeShell::show_recording_overlay(std::string_view state) {
  generation.fetch_add(1);
  journal_->add("overlay:" + std::string(state));
}

Status FakeShell::run_on_main_thread(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  journal_->add("main_thread:post");
  if (post_failure_) return Error{*post_failure_};
  posted_.push_back(std::move(job));
  return {};
}

void FakeShell::fail_posts(std::optional<std::string> message) {
  std::lock_guard lock(mutex_);
  post_failure_ = std::move(message);
}

std::size_t FakeShell::run_main_thread_jobs() {
  std::vector<std::function<void()>> jobs;
  {
    std::lock_guard lock(mutex_);
    jobs.swap(posted_);
  }
  for (auto& job : jobs) job();
  return jobs.size();
}

void FakeShell::drop_main_thread_jobs() {
  std::vector<std::function<void()>> jobs;
  {
    std::lock_guard lock(mutex_);
    jobs.swap(posted_);
  }
}

void FakeShell::offer_deep_link(std::string_view argument) { journal_->add("deep_link:" + std::string(argument)); }

void FakeStopTask::spawn(StopTaskInputs inputs) {
  journal_->add("stop_task:" + inputs.binding_id);
  std::lock_guard lock(mutex_);
  spawned_.push_back(std::move(inputs));
}

std::vector<StopTaskInputs> FakeStopTask::spawned() const {
  std::lock_guard lock(mutex_);
  return spawned_;
}

Status SlowToCopy::press(std::uint16_t virtual_key) {
  auto pressed = keyboard_->press(virtual_key);
  std::lock_guard lock(mutex_);
  if (pressed.ok() && virtual_key == platform::keys::kControl) control_ = true;
  return pressed;
}

Status SlowToCopy::release(std::uint16_t virtual_key) {
  auto released = keyboard_->release(virtual_key);
  std::lock_guard lock(mutex_);
  if (released.ok() && virtual_key == platform::keys::kControl) control_ = false;
  return released;
}

Status SlowToCopy::click(std::uint16_t virtual_key) {
  std::unique_lock lock(mutex_);
  const bool late_copy = control_ && virtual_key == platform::keys::letter('c') && delay_ > Clock::Duration::zero();
  const auto delay = delay_;
  lock.unlock();
  if (!late_copy) return keyboard_->click(virtual_key);
  // The application is busy: it sees the shortcut now and copies later.
  clock_->schedule(delay, [field = field_, clipboard = clipboard_] {
    platform::sim::SimTextField::Modifiers control;
    control.control = true;
    field->key_down(platform::keys::letter('c'), control, clipboard.get());
  });
  return {};
}

void SlowToCopy::copy_after(Clock::Duration delay) {
  std::lock_guard lock(mutex_);
  delay_ = delay;
}

DictationApp::DictationApp(std::string_view scratch_prefix) : scratch(scratch_prefix) {
  desktop->set_data_root(scratch.path() / "data");
  auto platform = platform::sim::make_platform(desktop);
  platform.events = events;
  platform.clipboard = clipboard;
  platform.window_focus = focus;
  platform.raw_input = input;
  platform.key_synthesis = keys;
  focus->open_window(kEditorWindow);
  focus->set_foreground(kEditorWindow);
  focus->set_focused_control(kEditorWindow, kEditorControl);
  keyboard->set_window_focus(focus);
  keyboard->set_hooks(input);
  keyboard->attach_field(kEditorControl, field);
  app = std::make_unique<AppHandle>(platform, clock, stores);
  delivery_state = std::make_shared<delivery::DeliveryState>(*app);
  delivery::initialize_input_synthesis(*app, *delivery_state);
  services = std::make_shared<DictationServices>(DictationServices{
      recording, transcription,
      [models = models_](std::string_view id) -> std::optional<models::ModelInfo> {
        auto it = models->find(id);
        if (it == models->end()) return std::nullopt;
        return it->second;
      },
      shell, cancel_hotkey, stop_task});
  services->delivery = delivery_state;
  // A user past the first run has a model chosen; without one a press records nothing.
  settings([](settings::AppSettings& s) { s.selected_model = "fixture-model"; });
}

DictationApp::~DictationApp() {
  // A pending timer holds a copy of the handle, and the handle the clock:
  // fire them so nothing keeps the other alive.
  clock->advance(std::chrono::hours(1));
  app->state().clear();
}

void DictationApp::settings(const std::function<void(settings::AppSettings&)>& change) const {
  ASSERT_TRUE(settings::update_settings(*app, change));
}

void DictationApp::add_model(models::ModelInfo model) {
  auto id = model.id;
  (*models_)[id] = std::move(model);
}

}  // namespace murmex::dictation::test_support
