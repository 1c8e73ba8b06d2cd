#include "dictation/testing/dictation_app.h"

#include <algorithm>
#include <stdexcept>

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

void FakeRecording::cancel_recording() {
  journal_->add("cancel_recording");
  if (throw_on_cancel.load()) throw std::runtime_error("cancel broke");
  generation.fetch_add(1);
  busy.store(false);
}

void FakeRecording::apply_mute_while_recording() { journal_->add("mute"); }
void FakeRecording::remove_mute() { journal_->add("unmute"); }

void FakeTranscription::start_stream() {
  journal_->add("stream:start");
  began.store(true);
}

void FakeTranscription::cancel_stream_worker() {
  journal_->add("stream:cancel");
  began.store(false);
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

struct ScriptedTarget::State {
  std::shared_ptr<ManualClock> clock;
  std::shared_ptr<platform::sim::SimClipboard> clipboard;
  std::shared_ptr<Journal> journal;
  std::mutex mutex;
  std::map<std::uint16_t, std::optional<Clock::TimePoint>> held;
  std::optional<std::optional<std::string>> answer;  // none: never answers
  Clock::Duration delay{};
  std::optional<std::string> lock_failure;
  std::optional<std::uint16_t> failing_click;
  int depth = 0;
};

namespace {

class ScriptedSequence final : public KeySequence {
 public:
  explicit ScriptedSequence(std::shared_ptr<ScriptedTarget::State> state) : state_(std::move(state)) {}
  Status press(std::uint16_t vk) override {
    state_->journal->add("key:down:" + std::to_string(vk));
    std::lock_guard lock(state_->mutex);
    control_ |= vk == copy_keys::kControl;
    return {};
  }
  Status release(std::uint16_t vk) override {
    state_->journal->add("key:up:" + std::to_string(vk));
    std::lock_guard lock(state_->mutex);
    if (vk == copy_keys::kControl) control_ = false;
    // Letting go of a key the user held ends the hold.
    state_->held.erase(vk);
    if (vk == copy_keys::kLeftWin) state_->held.erase(copy_keys::kRightWin);
    return {};
  }
  Status click(std::uint16_t vk) override {
    std::unique_lock lock(state_->mutex);
    if (state_->failing_click == vk) return Error{"key refused"};
    lock.unlock();
    state_->journal->add("key:click:" + std::to_string(vk));
    lock.lock();
    if (vk != copy_keys::kC || !control_ || !state_->answer) return {};
    auto selection = *state_->answer;
    auto clipboard = state_->clipboard;
    if (state_->delay == Clock::Duration::zero()) {
      clipboard->set_text(selection);
    } else {
      state_->clock->schedule(state_->delay, [clipboard, selection] { clipboard->set_text(selection); });
    }
    return {};
  }

 private:
  std::shared_ptr<ScriptedTarget::State> state_;
  bool control_ = false;
};

}  // namespace

ScriptedTarget::ScriptedTarget(std::shared_ptr<ManualClock> clock, std::shared_ptr<platform::sim::SimClipboard> clipboard,
                               std::shared_ptr<Journal> journal)
    : state_(std::make_shared<State>()) {
  state_->clock = std::move(clock);
  state_->clipboard = std::move(clipboard);
  state_->journal = std::move(journal);
}

bool ScriptedTarget::is_key_down(std::uint16_t virtual_key) const {
  const auto now = state_->clock->now();
  std::lock_guard lock(state_->mutex);
  auto it = state_->held.find(virtual_key);
  return it != state_->held.end() && (!it->second || now < *it->second);
}

Result<std::unique_ptr<KeySequence>> ScriptedTarget::lock() {
  std::lock_guard lock(state_->mutex);
  if (state_->lock_failure) return Error{*state_->lock_failure};
  return std::unique_ptr<KeySequence>(std::make_unique<ScriptedSequence>(state_));
}

void ScriptedTarget::synthetic_input_began() {
  std::lock_guard lock(state_->mutex);
  ++state_->depth;
}

void ScriptedTarget::synthetic_input_ended() {
  std::lock_guard lock(state_->mutex);
  --state_->depth;
}

void ScriptedTarget::hold(std::uint16_t virtual_key, std::optional<Clock::TimePoint> until) {
  std::lock_guard lock(state_->mutex);
  state_->held[virtual_key] = until;
}

void ScriptedTarget::answer(std::optional<std::string> selection, Clock::Duration delay) {
  std::lock_guard lock(state_->mutex);
  state_->answer = std::move(selection);
  state_->delay = delay;
}

void ScriptedTarget::never_answer() {
  std::lock_guard lock(state_->mutex);
  state_->answer.reset();
}

void ScriptedTarget::fail_lock(std::optional<std::string> message) {
  std::lock_guard lock(state_->mutex);
  state_->lock_failure = std::move(message);
}

void ScriptedTarget::fail_click(std::uint16_t virtual_key) {
  std::lock_guard lock(state_->mutex);
  state_->failing_click = virtual_key;
}

int ScriptedTarget::synthetic_depth() const {
  std::lock_guard lock(state_->mutex);
  return state_->depth;
}

DictationApp::DictationApp(std::string_view scratch_prefix) : scratch(scratch_prefix) {
  desktop->set_data_root(scratch.path() / "data");
  auto platform = platform::sim::make_platform(desktop);
  platform.events = events;
  platform.clipboard = clipboard;
  platform.window_focus = focus;
  app = std::make_unique<AppHandle>(platform, clock, stores);
  services = std::make_shared<DictationServices>(DictationServices{
      recording, transcription,
      [models = models_](std::string_view id) -> std::optional<models::ModelInfo> {
        auto it = models->find(id);
        if (it == models->end()) return std::nullopt;
        return it->second;
      },
      shell, cancel_hotkey, stop_task});
}

DictationApp::~DictationApp() {
  // A pending timer holds a copy of the handle, and the handle the clock:
  // fire them so nothing keeps the other alive.
  clock->advance(std::chrono::hours(1));
  app->state().clear();
}

void DictationApp::settings(const std::function<void(settings::AppSettings&)>& change) const {
  settings::update_settings(*app, change);
}

void DictationApp::add_model(models::ModelInfo model) {
  auto id = model.id;
  (*models_)[id] = std::move(model);
}

}  // namespace murmex::dictation::test_support
