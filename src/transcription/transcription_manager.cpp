// The manager's record, its engine slot and loading flag, unloading, model
// loading and the idle watcher.
#include "transcription/transcription_manager.h"

#include <chrono>
#include <utility>

#include "audio/recording_manager.h"
#include "common/log.h"
#include "engines/engine_factory.h"
#include "engines/native/backends.h"
#include "engines/native/native_model.h"
#include "engines/speech_engine.h"
#include "models/model_events.h"
#include "models/model_manager.h"
#include "settings/settings_service.h"
#include "transcription/compute_device.h"
#include "transcription/manager_impl.h"

namespace murmex::transcription {

namespace fs = std::filesystem;
using models::ModelInfo;
using models::ModelStateEvent;

// The idle watcher's wake-up: its tick timer or the manager's end. Shared with
// the timer callback, which may run after the manager is gone.
struct TranscriptionManager::WatcherWake {
  std::mutex mutex;
  std::condition_variable cv;
  bool tick = false;
  bool shutdown = false;
};

namespace {

constexpr auto kIdleTick = std::chrono::seconds(10);

std::optional<std::uint64_t> idle_limit_seconds(settings::ModelUnloadTimeout timeout) {
  using settings::ModelUnloadTimeout;
  switch (timeout) {
    case ModelUnloadTimeout::Never:
    case ModelUnloadTimeout::Immediately: return std::nullopt;
    case ModelUnloadTimeout::Min2: return 120;
    case ModelUnloadTimeout::Min5: return 300;
    case ModelUnloadTimeout::Min10: return 600;
    case ModelUnloadTimeout::Min15: return 900;
    case ModelUnloadTimeout::Hour1: return 3600;
    case ModelUnloadTimeout::Sec15: return 15;
  }
  return std::nullopt;
}

}  // namespace

std::uint64_t Impl::wall_ms(const AppHandle& app) {
  const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(app.clock().wall_now().time_since_epoch());
  return since.count() < 0 ? 0 : static_cast<std::uint64_t>(since.count());
}

std::uint64_t Impl::whole_ms(Clock::Duration elapsed) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

void Impl::emit_state(TranscriptionManager& self, ModelStateEvent event) {
  (void)platform::emit(*self.app_.platform().events, event);
}

// ---- the record ----------------------------------------------------------

EngineLock::~EngineLock() {
  if (changes_ != nullptr && slot_->get() != held_) changes_->notify();
}

bool EngineLock::has_engine() const { return *slot_ != nullptr; }

std::optional<std::string> EngineLock::bound_backend() const {
  if (!*slot_) return std::nullopt;
  return (*slot_)->bound_backend();
}

TranscriptionManager::TranscriptionManager(const AppHandle& app, std::shared_ptr<models::ModelManager> model_manager,
                                           TranscriptionServices services)
    : app_(app), model_manager_(std::move(model_manager)), services_(std::move(services)),
      watcher_wake_(std::make_shared<WatcherWake>()) {
  // A model loaded soon after start-up is not taken for idle.
  last_activity_ms_.store(Impl::wall_ms(app_));
}

std::shared_ptr<TranscriptionManager> TranscriptionManager::create(const AppHandle& app,
                                                                   std::shared_ptr<models::ModelManager> model_manager,
                                                                   TranscriptionServices services) {
  std::shared_ptr<TranscriptionManager> manager(
      new TranscriptionManager(app, std::move(model_manager), std::move(services)));
  auto watcher = spawn_named("murmex-idle-watcher", [weak = std::weak_ptr<TranscriptionManager>(manager),
                                                     wake = manager->watcher_wake_, app] {
    Impl::idle_watcher_loop(app, weak, wake);
  });
  if (!watcher) {
    // Without the watcher the model is never unloaded for idleness; the rest works.
    LOG_ERROR(kLogTarget, "Failed to start the idle watcher: {}", watcher.error());
  } else {
    std::lock_guard lock(manager->idle_watcher_mutex_);
    manager->idle_watcher_ = std::move(*watcher);
  }
  return manager;
}

TranscriptionManager::~TranscriptionManager() {
  shutdown_requested_.store(true);
  {
    std::lock_guard lock(watcher_wake_->mutex);
    watcher_wake_->shutdown = true;
  }
  watcher_wake_->cv.notify_all();
  std::lock_guard lock(idle_watcher_mutex_);
  if (!idle_watcher_.joinable()) return;
  if (idle_watcher_.is_current()) {
    // The watcher held the last share for a moment; it ends by itself after this.
    idle_watcher_.detach();
    return;
  }
  if (auto joined = idle_watcher_.join(); !joined) {
    LOG_WARN(kLogTarget, "Failed to join idle watcher thread: {}", joined.error());
  } else {
    LOG_DEBUG(kLogTarget, "Idle watcher thread joined successfully");
  }
}

EngineLock TranscriptionManager::lock_engine() {
  PoisonMutex::Guard guard = engine_mutex_.lock();
  if (guard.poisoned()) LOG_WARN(kLogTarget, "Engine mutex was poisoned by a previous panic, recovering");
  return EngineLock(std::move(guard), &engine_, &changes_);
}

bool TranscriptionManager::is_model_loaded() {
  if (lock_engine().has_engine()) return true;
  return engine_holder_id_.load() != 0;
}

std::optional<std::string> TranscriptionManager::current_model_id() const {
  std::lock_guard lock(current_model_mutex_);
  return current_model_;
}

void TranscriptionManager::unload_model() {
  const auto start = app_.clock().now();
  LOG_DEBUG(kLogTarget, "Starting to unload model");
  std::unique_ptr<engines::SpeechEngine> dropped;
  {
    EngineLock slot = lock_engine();
    dropped = std::move(slot.slot());
  }
  // Outside the lock: releasing a model can take a while.
  if (dropped) dropped->unload();
  dropped.reset();
  {
    std::lock_guard lock(current_model_mutex_);
    current_model_.reset();
  }
  Impl::emit_state(*this, ModelStateEvent{"unloaded", std::nullopt, std::nullopt, std::nullopt});
  LOG_DEBUG(kLogTarget, "Model unloaded manually (took {}ms)", Impl::whole_ms(app_.clock().now() - start));
}

bool TranscriptionManager::is_loading() const {
  std::lock_guard lock(loading_mutex_);
  return is_loading_;
}

bool TranscriptionManager::try_begin_loading() {
  std::lock_guard lock(loading_mutex_);
  if (is_loading_) return false;
  is_loading_ = true;
  return true;
}

void TranscriptionManager::release_loading_flag() {
  {
    std::lock_guard lock(loading_mutex_);
    is_loading_ = false;
  }
  loading_cv_.notify_all();
}

bool Impl::wait_for_load(TranscriptionManager& self) {
  std::unique_lock lock(self.loading_mutex_);
  self.loading_cv_.wait(lock, [&] { return !self.is_loading_ || self.streams_closed_.load(); });
  return !self.streams_closed_.load();
}

// ---- loading ----------------------------------------------------------------

namespace {

// The compute device a speech-library model is loaded on: the one named on
// the command line, else the one of the settings.
Result<engines::NativeDevice> choose_native_device(const settings::AppSettings& settings,
                                                   std::optional<std::uint64_t> device_index,
                                                   const engines::native::TranscribeLibrary& library,
                                                   TranscribeBackend& requested) {
  std::int32_t gpu_device = 0;
  if (device_index) {
    const auto devices = engines::native::list_backend_devices(library);
    auto chosen = resolve_cli_device(*device_index, devices);
    if (!chosen) return std::move(chosen).take_error();
    std::tie(requested, gpu_device) = *chosen;
  } else {
    requested = resolve_transcribe_backend(settings.transcribe_accelerator, library);
    gpu_device = resolve_stored_gpu_device(settings.transcribe_accelerator, settings.transcribe_gpu_device, library);
  }
  return engines::NativeDevice{backend_setting_number(requested), static_cast<std::uint32_t>(gpu_device)};
}

}  // namespace

Result<fs::path> Impl::resolve_model_path(TranscriptionManager& self, const std::string& id) {
  const std::optional<ModelInfo> model = self.model_manager_->lookup_model_info(id);
  if (!model) return make_error("Model not found: {}", id);
  if (!model->is_downloaded) return make_error("Model not available: {}", id);
  if (model->is_downloading) return make_error("Model is currently downloading: {}", id);
  if (auto located = self.model_manager_->default_model_path(id)) return *located;
  if (const auto* hub = std::get_if<models::HuggingFaceSource>(&model->source)) {
    if (auto cached = self.model_manager_->resolve_hf_cached_file(hub->repo_id, hub->revision, model->filename))
      return *cached;
    return make_error("Complete model file not found in HF cache: {}", id);
  }
  const fs::path& folder = self.model_manager_->models_dir();
  const fs::path path = folder / model->filename;
  const fs::path partial = folder / (model->filename + ".partial");
  std::error_code ec;
  const bool partial_exists = fs::exists(partial, ec);
  if (model->is_directory) {
    if (!fs::is_directory(path, ec) || partial_exists) return make_error("Complete model directory not found: {}", id);
  } else if (!fs::exists(path, ec) || partial_exists) {
    return make_error("Complete model file not found: {}", id);
  }
  return path;
}

Status TranscriptionManager::load_model(const std::string& model_id, std::optional<std::uint64_t> device_index) {
  apply_accelerator_settings(app_);
  const auto start = app_.clock().now();
  LOG_DEBUG(kLogTarget, "Starting to load model: {}", model_id);
  Impl::emit_state(*this, ModelStateEvent{"loading_started", model_id, std::nullopt, std::nullopt});

  const std::optional<ModelInfo> model = model_manager_->lookup_model_info(model_id);
  // Every "loading_started" is answered, so a page never shows a load that never ends.
  auto failed = [&](Error error) -> Status {
    Impl::emit_state(*this, ModelStateEvent{"loading_failed", model_id,
                                            model ? std::optional(model->name) : std::nullopt, error.message});
    return error;
  };
  if (!model) return failed(make_error("Model not found: {}", model_id));
  if (!model->is_downloaded) return failed(Error{"Model not downloaded"});
  auto path = Impl::resolve_model_path(*this, model_id);
  if (!path) return failed(std::move(path).take_error());

  // The engine in use goes before the new one is built: two models need not fit in memory at once.
  std::unique_ptr<engines::SpeechEngine> old;
  {
    EngineLock slot = lock_engine();
    old = std::move(slot.slot());
  }
  old.reset();
  {
    std::lock_guard lock(current_model_mutex_);
    current_model_.reset();
  }

  // The device asked for, kept for the load's log line.
  std::optional<std::pair<TranscribeBackend, std::uint32_t>> requested;
  engines::EngineOptions options;
  options.model_id = model_id;
  options.library = services_.library;
  options.choose_device = [&](const engines::native::TranscribeLibrary& library) {
    TranscribeBackend backend = TranscribeBackend::Auto;
    auto chosen = choose_native_device(settings::get_settings(app_), device_index, library, backend);
    if (chosen) requested.emplace(backend, chosen->gpu_device);
    return chosen;
  };
  auto built = engines::create_engine(model->engine_type, *path, options);
  if (built && requested) {
    if (const engines::ModelCapabilities* caps = (*built)->reported_capabilities()) {
      model_manager_->update_model_capabilities(model_id, caps->supports_streaming, caps->supports_translate,
                                                caps->supports_language_detect, caps->languages);
      LOG_INFO(kLogTarget,
               "Loaded whisper model '{}' (requested {}, gpu_device {}, bound backend '{}', supports_streaming={}, "
               "supports_translate={}, supports_language_detect={})",
               model_id, backend_name(requested->first), requested->second, (*built)->bound_backend().value_or(""),
               caps->supports_streaming, caps->supports_translate, caps->supports_language_detect);
    }
  }
  if (!built) {
    LOG_ERROR(kLogTarget, "{}", built.error());
    return failed(std::move(built).take_error());
  }

  {
    EngineLock slot = lock_engine();
    old = std::exchange(slot.slot(), std::move(*built));
  }
  old.reset();
  {
    std::lock_guard lock(current_model_mutex_);
    current_model_ = model_id;
  }
  last_activity_ms_.store(Impl::wall_ms(app_));
  Impl::emit_state(*this, ModelStateEvent{"loading_completed", model_id, model->name, std::nullopt});
  LOG_DEBUG(kLogTarget, "Successfully loaded transcription model: {} (took {}ms)", model_id,
            Impl::whole_ms(app_.clock().now() - start));
  return {};
}

void TranscriptionManager::initiate_model_load() {
  bool reload;
  {
    std::lock_guard lock(loading_mutex_);
    if (is_loading_) return;
    reload = reload_requested_.load();
    if (!reload && is_model_loaded()) return;
    is_loading_ = true;
  }
  // The flag is released on every way out, also when the pool refuses the
  // load, so no waiter is left waiting.
  struct LoadingFlag {
    std::shared_ptr<TranscriptionManager> manager;
    explicit LoadingFlag(std::shared_ptr<TranscriptionManager> m) : manager(std::move(m)) {}
    LoadingFlag(LoadingFlag&&) noexcept = default;
    ~LoadingFlag() {
      if (manager) manager->release_loading_flag();
    }
  };
  // A load blocks for as long as the model takes to read: the blocking pool
  // runs it. Nobody waits on the handle; waiters watch the loading flag.
  (void)app_.runtime().spawn_blocking([flag = LoadingFlag(shared_from_this()), reload]() mutable {
    const LoadingFlag held = std::move(flag);
    TranscriptionManager& self = *held.manager;
    if (reload) self.reload_requested_.store(false);
    const settings::AppSettings settings = settings::get_settings(self.app_);
    if (auto loaded = self.load_model(settings.selected_model, std::nullopt); !loaded)
      LOG_ERROR(kLogTarget, "Failed to load model: {}", loaded.error());
  });
}

// ---- idle unloading ---------------------------------------------------------

void TranscriptionManager::maybe_unload_immediately(std::string_view reason) {
  maybe_unload_immediately(reason, settings::get_settings(app_));
}

void TranscriptionManager::maybe_unload_immediately(std::string_view reason, const settings::AppSettings& settings) {
  if (settings.model_unload_timeout != settings::ModelUnloadTimeout::Immediately || !is_model_loaded()) return;
  LOG_INFO(kLogTarget, "Immediately unloading model after {}", reason);
  unload_model();
}

void Impl::idle_watcher_loop(const AppHandle& app, const std::weak_ptr<TranscriptionManager>& weak,
                             const std::shared_ptr<TranscriptionManager::WatcherWake>& wake) {
  LOG_DEBUG(kLogTarget, "Idle watcher thread started");
  for (;;) {
    {
      std::unique_lock lock(wake->mutex);
      if (wake->shutdown) break;
      wake->tick = false;
      const Clock::TimerId timer = app.clock().schedule(kIdleTick, [wake] {
        {
          std::lock_guard inner(wake->mutex);
          wake->tick = true;
        }
        wake->cv.notify_all();
      });
      wake->cv.wait(lock, [&] { return wake->tick || wake->shutdown; });
      if (wake->shutdown) {
        lock.unlock();
        app.clock().cancel(timer);
        break;
      }
    }
    std::shared_ptr<TranscriptionManager> self = weak.lock();
    if (!self || self->shutdown_requested_.load()) break;
    idle_tick(*self);
  }
  LOG_DEBUG(kLogTarget, "Idle watcher thread shutting down gracefully");
}

void Impl::idle_tick(TranscriptionManager& self) {
  const settings::AppSettings settings = settings::get_settings(self.app_);
  if (settings.model_unload_timeout == settings::ModelUnloadTimeout::Immediately) return;
  // A model is never unloaded while the user records, however long the recording.
  if (auto recorder = self.app_.state().get<audio::AudioRecordingManager>();
      recorder && recorder->recording_in_progress()) {
    self.last_activity_ms_.store(wall_ms(self.app_));
    return;
  }
  const std::optional<std::uint64_t> limit = idle_limit_seconds(settings.model_unload_timeout);
  if (!limit) return;
  const std::uint64_t now = wall_ms(self.app_);
  const std::uint64_t last = self.last_activity_ms_.load();
  const std::uint64_t idle = now > last ? now - last : 0;  // a clock set backwards reads as no idle time
  if (idle <= *limit * 1000 || !self.is_model_loaded()) return;
  const auto start = self.app_.clock().now();
  LOG_INFO(kLogTarget, "Model idle for {}s (limit: {}s), unloading", idle / 1000, *limit);
  self.unload_model();
  LOG_INFO(kLogTarget, "Model unloaded due to inactivity (took {}ms)", whole_ms(self.app_.clock().now() - start));
}

}  // namespace murmex::transcription
