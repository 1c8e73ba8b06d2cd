#include "assembly/testing/dictation_flow.h"

#include <algorithm>

#include <gtest/gtest.h>
#include <sndfile.h>

#include "audio/testing/sim_audio_app.h"
#include "commands/settings_commands.h"
#include "common/utf8_path.h"
#include "platform/testing/spoken_fixtures.h"
#include "engines/native/transcribe_library.h"
#include "engines/testing/engine_fixtures.h"
#include "engines/testing/native_fixture.h"
#include "history/usage_queries.h"
#include "phrases/phrase_store.h"
#include "settings/portable.h"
#include "settings/settings_service.h"
#include "transcription/testing/manager_harness.h"
#include "models/testing/registry_entry.h"

namespace murmex::assembly::testing {

namespace fs = std::filesystem;
namespace vk = platform::sim::vk;

constexpr platform::WindowHandle kEditorWindow = 100;
constexpr platform::WindowHandle kEditorControl = 101;
constexpr Clock::Duration kUserPace = std::chrono::milliseconds(200);

// ---- main thread ------------------------------------------------------------

MainThread::MainThread() {
  auto started = spawn_named("flow-main-thread", [this] { run(); });
  if (started) thread_ = std::move(*started);
}

MainThread::~MainThread() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    held_ = false;
  }
  changed_.notify_all();
  if (thread_.joinable()) (void)thread_.join();
}

bool MainThread::post(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    queue_.push_back(std::move(work));
    ++posted_;
  }
  changed_.notify_all();
  return true;
}

bool MainThread::drain(Clock::Duration limit) {
  std::unique_lock lock(mutex_);
  const auto target = posted_;
  return changed_.wait_for(lock, limit, [&] { return completed_ >= target; });
}

bool MainThread::idle() const {
  std::lock_guard lock(mutex_);
  return completed_ >= posted_ && !held_;
}

std::uint64_t MainThread::completed() const {
  std::lock_guard lock(mutex_);
  return completed_;
}

void MainThread::hold() {
  {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  post([this] {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !held_ || stopping_; });
  });
}

void MainThread::release() {
  {
    std::lock_guard lock(mutex_);
    held_ = false;
  }
  changed_.notify_all();
}

void MainThread::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;
    auto work = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    work();
    lock.lock();
    ++completed_;
    changed_.notify_all();
    changes_.notify();
  }
}

// ---- shell ------------------------------------------------------------------

void ShellJournal::update_tray_icon(dictation::TrayIconState state) {
  static constexpr const char* kNames[] = {"idle", "recording", "transcribing"};
  const std::string name = kNames[static_cast<int>(state)];
  {
    std::lock_guard lock(mutex_);
    tray_ = name;
  }
  add("tray:" + name);
}

void ShellJournal::show_recording_overlay(std::string_view state) {
  generation_.fetch_add(1);
  add("overlay:" + std::string(state));
}

Status ShellJournal::run_on_main_thread(std::function<void()> job) {
  add("main_thread:post");
  if (!main_thread_->post(std::move(job))) return Error{"the main thread has ended"};
  return {};
}

void TranscriptionGate::hold() {
  std::lock_guard lock(mutex_);
  closed_ = true;
}

bool TranscriptionGate::wait_held(Clock::Duration limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return waiting_ > 0; });
}

void TranscriptionGate::release() {
  {
    std::lock_guard lock(mutex_);
    closed_ = false;
  }
  changed_.notify_all();
}

Result<transcription::EngineText> TranscriptionGate::transcribe(std::vector<float> samples,
                                                                const settings::AppSettings& settings) {
  {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !closed_; });
    --waiting_;
  }
  return inner_->transcribe(std::move(samples), settings);
}

void ShellJournal::add(std::string line) {
  {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }
  changes_.notify();
}

std::vector<std::string> ShellJournal::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::string ShellJournal::tray() const {
  std::lock_guard lock(mutex_);
  return tray_;
}

void ShellJournal::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

// ---- flow -------------------------------------------------------------------

namespace {

// The flow's speech, spoken by the build (src/assembly/CMakeLists.txt).
constexpr std::string_view kSpokenSet = "dictation_flow";

std::vector<float> read_float_wav(const fs::path& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(utf8_path(path).c_str(), SFM_READ, &info);
  if (file == nullptr) return {};
  std::vector<float> samples(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
  const sf_count_t read = sf_readf_float(file, samples.data(), info.frames);
  sf_close(file);
  samples.resize(static_cast<std::size_t>(read) * static_cast<std::size_t>(info.channels));
  return samples;
}

}  // namespace

// The events of the program go to the recording sink; an observer, when set,
// hears each name first.
class DictationFlow::ObservedEvents final : public platform::EventSink {
 public:
  explicit ObservedEvents(std::shared_ptr<platform::sim::RecordingEventSink> sink) : sink_(std::move(sink)) {}
  Status emit(platform::EventName event, const platform::EventTarget& target, std::string payload_json) override {
    std::function<void(std::string_view)> observer;
    {
      std::lock_guard lock(mutex_);
      observer = observer_;
    }
    if (observer) observer(event);
    auto emitted = sink_->emit(event, target, std::move(payload_json));
    changes.notify();
    return emitted;
  }
  void set(std::function<void(std::string_view)> observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
  }

  // Told once the sink holds the event.
  ChangeNotice changes;

 private:
  std::shared_ptr<platform::sim::RecordingEventSink> sink_;
  std::mutex mutex_;
  std::function<void(std::string_view)> observer_;
};

void DictationFlow::observe_events(std::function<void(std::string_view event)> observer) {
  observed_events_->set(std::move(observer));
}

DictationFlow::DictationFlow(FlowOptions options)
    : scratch(options.scratch_prefix),
      program_clock(options.real_time ? system_clock() : std::shared_ptr<Clock>(clock)),
      push_to_talk_(options.push_to_talk) {
  desktop->set_data_root(scratch.path() / "roaming");
  desktop->set_home_dir(scratch.path() / "home");
  desktop->set_env_var("HF_HOME", (scratch.path() / "hf").string());
  resources = std::make_shared<platform::sim::SimResources>(murmex::test_support::source_dir());

  // The editor in front, its text control focused and typed into by the keyboard.
  keyboard = std::make_shared<platform::sim::SimKeyboard>(program_clock, clipboard);
  windows->open_window(kEditorWindow);
  windows->set_foreground(kEditorWindow);
  windows->set_focused_control(kEditorWindow, kEditorControl);
  keyboard->set_window_focus(windows);
  keyboard->attach_field(kEditorControl, field);
  // One desktop: the field reads the modifiers the user holds, and the
  // program's own keys come back through the hooks as a desktop's do.
  keyboard->set_hooks(input);

  auto platform = platform::sim::make_platform(desktop);
  platform::sim::attach_audio(platform, audio_host);
  observed_events_ = std::make_shared<ObservedEvents>(events);
  platform.events = observed_events_;
  platform.resources = resources;
  platform.input_hooks = input;
  platform.global_shortcuts = input;
  platform.raw_input = input;
  platform.window_focus = windows;
  platform.windows = window_host;
  platform.clipboard = clipboard;
  platform.launcher = launcher;
  platform.key_synthesis = keyboard;
  app = std::make_unique<AppHandle>(platform, program_clock, std::make_shared<StoreRegistry>(program_clock));
  changes_.watch(observed_events_->changes);
  changes_.watch(field->changes());
  changes_.watch(clipboard->changes());
  changes_.watch(shell->changes());
  changes_.watch(main_thread->changes());
  mic = audio::test_support::add_16k_mic(*audio_host, "Flow Mic");

  const fs::path data_dir = settings::app_data_dir(*app).value();
  const fs::path models_dir = data_dir / "models";
  fs::create_directories(models_dir);

  // The flow's settings: hold-to-talk on the hook keyboard, voice activity on,
  // no sounds, the finished text pasted with Ctrl+V (not typed live) with no
  // fixed waits, no extra recording tail.
  if (!options.default_settings) {
    settings([push_to_talk = options.push_to_talk](settings::AppSettings& s) {
      s.keyboard_implementation = settings::KeyboardImplementation::BriskoKeys;
      s.push_to_talk = push_to_talk;
      s.always_on_microphone = false;
      s.vad_enabled = true;
      s.audio_feedback = false;
      s.mute_while_recording = false;
      s.live_typing = settings::LiveTypingMode::Off;
      s.paste_method = settings::PasteMethod::CtrlV;
      s.paste_delay_ms = 0;
      s.extra_recording_buffer_ms = 0;
    });
  }
  if (options.user_settings) settings(options.user_settings);
  if (options.default_settings || options.user_settings) push_to_talk_ = stored_settings().push_to_talk;

  library = engines::native::testing::load_standin(scratch, engines::native::testing::kOneCpu);
  model_id_ = options.engine == FlowEngine::Standin ? "standin-flow" : "canary-flow";

  static const std::vector<models::OfferedModel> kNone;
  DictationParts parts;
  parts.speech.model_sources.offered = &kNone;
  parts.speech.library = library;
  parts.shell = shell;
  parts.selection_shell = std::make_shared<SelectionJournal>(shell);
  parts.starter_pack = [] {
    return std::vector<phrases::StarterPhrase>{{"fu", {"follow up"}, kFollowUpExpansion},
                                               {"bid", {"twice daily"}, kTwiceDailyExpansion}};
  };
  if (options.parts) options.parts(parts);
  if (options.before_start) options.before_start(*app);
  auto assembled = assemble_dictation(*app, std::move(parts));
  if (!assembled) {
    if (!options.may_fail_to_start) ADD_FAILURE() << "the program did not start: " << assembled.error();
    start_error = assembled.error();
    return;
  }
  program = std::move(assembled).value();
  // What the main window's pages do first once they are up: nothing is typed
  // or pasted before.
  commands::initialize_input_synthesis(*app, *program->delivery_state());
  // The speech model, put in after the catalog's first scan of the models
  // folder, so the catalog holds it as described here.
  models = program->models();
  models::ModelInfo info;
  if (options.engine == FlowEngine::Standin) {
    auto model = transcription::testing::speech_model(options.standin_text);
    if (!options.stream_committed.empty()) {
      model.set_strings(test_support::standin_keys::kStreamCommitted, options.stream_committed);
      model.set_string(test_support::standin_keys::kStreamFinal, options.stream_final.value_or(options.standin_text));
      info.supports_streaming = true;
    }
    if (options.standin_script) options.standin_script(model);
    model.write(models_dir / "standin-flow.gguf");
    info.filename = "standin-flow.gguf";
    info.engine_type = models::EngineType::TranscribeCpp;
  } else {
    engines::testing::copy_fixture_dir("canary/flash", models_dir / "canary-flow");
    info.filename = "canary-flow";
    info.is_directory = true;
    info.engine_type = models::EngineType::Canary;
    info.supported_languages = {"en", "de", "es", "fr"};
  }
  info.id = model_id_;
  info.name = "Flow " + model_id_;
  info.is_downloaded = true;
  EXPECT_TRUE(models::test_support::insert_model(*models, info));
  settings([&](settings::AppSettings& s) { s.selected_model = model_id_; });
  transcription = program->transcription();
  recording = program->recording_;
  history = program->history();
  usage = program->usage_;
  phrases = program->phrases_;
  delivery = program->delivery_;
  coordinator = program->coordinator_;
  module = program->module_;
  changes_.watch(coordinator->changes());
  changes_.watch(recording->changes());
  changes_.watch(transcription->changes());
  services = program->services();
  // A gate in front of transcription, before any dictation reads the services.
  transcription_gate = std::make_shared<TranscriptionGate>(services->transcription);
  services->transcription = transcription_gate;
  EXPECT_EQ(stored_settings().keyboard_implementation, settings::KeyboardImplementation::BriskoKeys)
      << "the keyboard hook did not start";
}

DictationFlow::~DictationFlow() {
  if (transcription_gate) transcription_gate->release();
  main_thread->release();
  // Let whatever the last dictation started come to rest before tearing down.
  (void)wait_for_rest(std::chrono::seconds(10));
  module.reset();
  coordinator.reset();
  services.reset();
  transcription.reset();
  recording.reset();
  program.reset();
  main_thread.reset();
}

void DictationFlow::settings(const std::function<void(settings::AppSettings&)>& change) const {
  ASSERT_TRUE(settings::update_settings(*app, change));
}

settings::AppSettings DictationFlow::stored_settings() const { return settings::get_settings(*app); }

void DictationFlow::run_action(std::string_view row, std::string_view binding) {
  auto action = program->actions_.find(std::string(row));
  ASSERT_TRUE(action) << row;
  action->start(*app, std::string(row), std::string(binding));
  action->stop(*app, std::string(row), std::string(binding));
}

void DictationFlow::press_hotkey() {
  // A user's presses are further apart than key bounce.
  clock->advance(kUserPace);
  input->press(vk::kLeftControl);
  input->press(vk::kSpace);
}

void DictationFlow::release_hotkey() {
  release_hotkey_key();
  release_hotkey_modifier();
}

void DictationFlow::release_hotkey_key() { input->release(vk::kSpace); }
void DictationFlow::release_hotkey_modifier() { input->release(vk::kLeftControl); }

bool DictationFlow::start_dictation() {
  press_hotkey();
  if (!push_to_talk_) release_hotkey();
  const bool recording = wait_until([&] {
    auto stage = coordinator->settled_stage();
    return stage && stage->kind == dictation::CoordinatorStage::Kind::Recording;
  });
  // The start registers the cancel key, and that request's reply limit runs
  // on the flow's clock: time must not move on (speaking advances it by
  // seconds) until the keyboard hook's thread has answered, or a busy machine
  // turns a late answer into a failed registration and the cancel key into
  // a dead one.
  if (recording) module->flush_cancel_shortcut();
  return recording;
}

void DictationFlow::stop_dictation() {
  if (!push_to_talk_) press_hotkey();
  release_hotkey();
}

void DictationFlow::press_cancel() {
  // The cancel key is grabbed only once the start has registered it.
  module->flush_cancel_shortcut();
  clock->advance(kUserPace);
  input->tap(vk::kEscape);
}

std::vector<float> DictationFlow::speech(const std::string& text) {
  for (const auto& [said, samples] : spoken_)
    if (said == text) return samples;
  auto file = test_support::spoken_fixture(kSpokenSet, text);
  if (!file) {
    ADD_FAILURE() << file.error();
    return {};
  }
  auto samples = read_float_wav(*file);
  EXPECT_FALSE(samples.empty()) << "no samples in " << *file;
  spoken_.emplace_back(text, samples);
  return samples;
}

bool DictationFlow::speak(const std::vector<float>& samples) {
  constexpr std::size_t kChunk = 480;  // 30 ms per capture callback
  for (std::size_t at = 0; at < samples.size(); at += kChunk) {
    const std::size_t n = std::min(kChunk, samples.size() - at);
    mic->feed(platform::sim::SimBuffer::from_floats(platform::SampleFormat::F32,
                                                    std::span<const float>(samples).subspan(at, n)));
  }
  if (!mic->wait_drained(std::chrono::seconds(60))) return false;
  // Speaking takes as long as the speech lasts.
  clock->advance(std::chrono::microseconds(samples.size() * 1'000'000 / audio::kSampleRate));
  return true;
}

bool DictationFlow::speak_at_pace(const std::vector<float>& samples) {
  constexpr std::size_t kChunk = 480;  // 30 ms per capture callback
  const auto real = system_clock();
  const auto began = real->now();
  for (std::size_t at = 0; at < samples.size(); at += kChunk) {
    const std::size_t n = std::min(kChunk, samples.size() - at);
    mic->feed(platform::sim::SimBuffer::from_floats(platform::SampleFormat::F32,
                                                    std::span<const float>(samples).subspan(at, n)));
    const auto due = began + std::chrono::microseconds((at + n) * 1'000'000 / audio::kSampleRate);
    if (const auto now = real->now(); due > now) real->sleep_for(due - now);
  }
  if (!mic->wait_drained(std::chrono::seconds(60))) return false;
  clock->advance(std::chrono::microseconds(samples.size() * 1'000'000 / audio::kSampleRate));
  return true;
}

bool DictationFlow::wait_until(const std::function<bool()>& pred, Clock::Duration limit) const {
  return changes_.wait_until(pred, limit);
}

std::optional<dictation::CoordinatorStage> DictationFlow::settled_stage() {
  // Keys reach the coordinator from the hook's own thread, so a key just
  // pressed may still be on its way: callers wait for the stage they expect.
  return coordinator->settled_stage();
}

bool DictationFlow::wait_for_rest(Clock::Duration limit) {
  if (!coordinator || !main_thread) return true;
  auto at_rest = [&] {
    auto stage = coordinator->settled_stage();
    return !stage || (stage->kind == dictation::CoordinatorStage::Kind::Idle && !recording->recording_in_progress());
  };
  // A paste waits between its steps on timers, which the instant clock only
  // runs when it is moved: while the program is not at rest and its main
  // thread has nothing left to run, time goes on a millisecond at a time, as
  // it would for a user. Real time bounds the wait only against a hung test.
  const auto real = system_clock();
  const auto give_up = real->now() + limit;
  bool idle = false;
  while (!(idle = wait_until(at_rest, std::chrono::milliseconds(1))) && real->now() < give_up) {
    if (program_clock.get() == clock.get() && main_thread->idle() && clock->pending_timers() > 0)
      clock->advance(std::chrono::milliseconds(1));
  }
  return idle && main_thread->drain(limit);
}

std::vector<history::HistoryEntry> DictationFlow::history_rows() const {
  auto page = history->get_history_entries(std::nullopt, std::nullopt);
  EXPECT_TRUE(page.ok()) << (page.ok() ? "" : page.error());
  return page.ok() ? page->entries : std::vector<history::HistoryEntry>{};
}

std::vector<fs::path> DictationFlow::recordings() const {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(history->recordings_dir(), ec))
    if (entry.is_regular_file()) out.push_back(entry.path());
  std::sort(out.begin(), out.end());
  return out;
}

history::UsageSummary DictationFlow::usage_summary() {
  auto summary = history::get_usage_summary(*usage, 1);
  EXPECT_TRUE(summary.ok()) << (summary.ok() ? "" : summary.error());
  return summary.ok() ? *summary : history::UsageSummary{};
}

std::vector<history::PhraseUsage> DictationFlow::phrase_usage() {
  auto uses = history::get_phrase_usage(*usage);
  EXPECT_TRUE(uses.ok()) << (uses.ok() ? "" : uses.error());
  return uses.ok() ? *uses : std::vector<history::PhraseUsage>{};
}

std::int64_t DictationFlow::phrase_id(std::string_view key) const {
  auto db = phrases::open_phrase_db(phrases->db_path());
  if (!db) return -1;
  auto keys = phrases::read_phrase_keys(*db);
  if (!keys) return -1;
  for (const auto& entry : *keys)
    if (entry.key == key) return entry.id;
  return -1;
}

}  // namespace murmex::assembly::testing
