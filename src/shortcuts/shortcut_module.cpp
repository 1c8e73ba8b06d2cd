#include "shortcuts/shortcut_module.h"

#include <algorithm>

#include "common/log.h"
#include "settings/overlay_switch.h"
#include "settings/settings_service.h"
#include "shortcuts/brisko_keys.h"
#include "shortcuts/shell_shortcuts.h"

namespace murmex::shortcuts {
namespace {
constexpr const char* kShellTarget = "murmex_app_lib::shortcut::shell_impl";
constexpr const char* kBriskoTarget = "murmex_app_lib::shortcut::brisko_keys";
}  // namespace

std::shared_ptr<ShortcutModule> ShortcutModule::create(AppHandle app, std::shared_ptr<DictationPort> dictation,
                                                       ActionTable actions) {
  std::shared_ptr<ShortcutModule> module(new ShortcutModule(std::move(app), std::move(dictation), std::move(actions)));
  settings::overlay_enabled(module->app_).store(settings::get_settings(module->app_).overlay_style !=
                                                settings::OverlayStyle::None);
  auto [jobs, inbox] = channel<CancelRequest>();
  module->cancel_jobs_ = std::move(jobs);
  // The worker ends when the module drops its sending end; the module joins
  // it before anything the worker uses goes away.
  auto worker = spawn_named("murmex-cancel-hotkey", [self = module.get(), inbox = std::move(inbox)]() mutable {
    while (auto request = inbox.recv()) {
      if (auto* job = std::get_if<CancelJob>(&*request)) {
        self->run_cancel_job(*job);
      } else {
        std::get<ReplySender<bool>>(*request).send(true);
      }
    }
  });
  if (worker.ok()) {
    module->cancel_worker_ = std::move(worker).value();
  } else {
    LOG_ERROR(kShellTarget, "Failed to start the cancel-hotkey worker: {}", worker.error());
  }
  return module;
}

ShortcutModule::ShortcutModule(AppHandle app, std::shared_ptr<DictationPort> dictation, ActionTable actions)
    : app_(std::move(app)), dictation_(std::move(dictation)), actions_(std::move(actions)) {}

ShortcutModule::~ShortcutModule() {
  {
    std::lock_guard lock(cancel_mutex_);
    cancel_jobs_ = Sender<CancelRequest>();
  }
  if (cancel_worker_.joinable()) {
    if (cancel_worker_.is_current()) {
      cancel_worker_.detach();
    } else {
      (void)cancel_worker_.join();
    }
  }
  std::shared_ptr<BriskoKeysState> brisko;
  {
    std::lock_guard lock(brisko_mutex_);
    brisko = std::move(brisko_);
  }
}

void ShortcutModule::handle_shortcut_event(std::string_view binding_id, std::string_view hotkey, bool is_pressed) {
  route_shortcut_event(app_, dictation_.get(), actions_, binding_id, hotkey, is_pressed);
}

std::shared_ptr<BriskoKeysState> ShortcutModule::brisko() const {
  std::lock_guard lock(brisko_mutex_);
  return brisko_;
}

std::shared_ptr<BriskoKeysState> ShortcutModule::adopt_brisko(std::shared_ptr<BriskoKeysState> state) {
  std::lock_guard lock(brisko_mutex_);
  if (!brisko_) brisko_ = std::move(state);
  return brisko_;
}

void ShortcutModule::note_shell_transition(const platform::ShellHotkey& hotkey, const std::string& binding_id,
                                           const std::string& text, bool pressed) {
  std::lock_guard lock(held_mutex_);
  auto it = std::find_if(held_.begin(), held_.end(), [&](const auto& h) { return h.hotkey == hotkey; });
  if (pressed && it == held_.end()) held_.push_back({hotkey, binding_id, text});
  if (!pressed && it != held_.end()) held_.erase(it);
}

void ShortcutModule::release_held_shell_hotkey(const platform::ShellHotkey& hotkey) {
  std::optional<HeldShellHotkey> released;
  {
    std::lock_guard lock(held_mutex_);
    auto it = std::find_if(held_.begin(), held_.end(), [&](const auto& h) { return h.hotkey == hotkey; });
    if (it == held_.end()) return;
    released = std::move(*it);
    held_.erase(it);
  }
  handle_shortcut_event(released->binding_id, released->text, false);
}

void ShortcutModule::register_cancel_shortcut() {
  std::lock_guard lock(cancel_mutex_);
  cancel_jobs_.send(CancelJob::Register);
}

void ShortcutModule::unregister_cancel_shortcut() {
  std::lock_guard lock(cancel_mutex_);
  cancel_jobs_.send(CancelJob::Unregister);
}

void ShortcutModule::flush_cancel_shortcut() {
  auto [done, wait] = oneshot<bool>();
  {
    std::lock_guard lock(cancel_mutex_);
    if (!cancel_jobs_.send(std::move(done))) return;
  }
  (void)wait.recv();
}

void ShortcutModule::run_cancel_job(CancelJob job) {
  using settings::KeyboardImplementation;
  auto remove_live = [&] {
    // Removed from the implementation that registered it, even if the
    // setting was switched or the cancel key edited during the dictation.
    if (live_cancel_->implementation == KeyboardImplementation::BriskoKeys) {
      if (auto state = brisko()) (void)brisko_keys_unregister(*state, app_.clock(), live_cancel_->binding.id);
    } else {
      (void)unregister_global_shortcut(*this, live_cancel_->binding);
    }
    live_cancel_.reset();
  };

  const auto stored = settings::get_settings(app_);
  const auto implementation = stored.keyboard_implementation;
  if (job == CancelJob::Unregister && live_cancel_) {
    remove_live();
    return;
  }
  auto it = stored.bindings.find("cancel");
  if (it == stored.bindings.end()) return;
  const settings::ShortcutBinding binding = it->second;

  if (job == CancelJob::Register) {
    if (live_cancel_) remove_live();
    if (implementation == KeyboardImplementation::BriskoKeys) {
      auto state = brisko();
      if (!state) return;
      if (auto status = brisko_keys_register(*state, app_.clock(), binding); !status.ok()) {
        LOG_ERROR(kBriskoTarget, "Failed to register cancel shortcut: {}", status.error());
        return;
      }
    } else if (auto status = register_global_shortcut(*this, binding); !status.ok()) {
      LOG_ERROR(kShellTarget, "Failed to register cancel shortcut: {}", status.error());
      return;
    }
    live_cancel_ = LiveCancel{implementation, binding};
    return;
  }
  // Nothing of ours is live: a stop without a start, or a cancel key put in
  // service by hand; remove whatever the implementation in force holds.
  if (implementation == KeyboardImplementation::BriskoKeys) {
    if (auto state = brisko()) (void)brisko_keys_unregister(*state, app_.clock(), binding.id);
  } else {
    (void)unregister_global_shortcut(*this, binding);
  }
}

}  // namespace murmex::shortcuts
