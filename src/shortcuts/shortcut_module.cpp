#include "shortcuts/shortcut_module.h"

#include <algorithm>

#include "common/log.h"
#include "settings/settings_service.h"
#include "shortcuts/key_hook_shortcuts.h"
#include "shortcuts/hotkeys/hotkey.h"
#include "shortcuts/shell_shortcuts.h"

namespace murmex::shortcuts {
namespace {
constexpr const char* kShellTarget = "murmex_app_lib::shortcut::shell_impl";
constexpr const char* kKeyHookTarget = "murmex_app_lib::shortcut::brisko_keys";

// Every non-empty union of the given modifier families.
std::vector<std::uint32_t> unions_of(const std::vector<std::uint32_t>& families) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t pick = 1; pick < (1u << families.size()); ++pick) {
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < families.size(); ++i) {
      if (pick & (1u << i)) bits |= families[i];
    }
    out.push_back(bits);
  }
  return out;
}

// The cancel key with each combination of the modifier families the
// dictation hotkey holds and the cancel key lacks, in the implementation's
// own key-string form. Both implementations match modifiers exactly (and X
// grabs a key per modifier mask), so while push-to-talk holds Ctrl a plain
// Escape binding would never see the Escape. Nothing when either key string
// does not parse, or the cancel key is modifiers only.
std::vector<std::string> cancel_key_variants(settings::KeyboardImplementation implementation,
                                             std::string_view cancel_key, std::string_view dictation_key) {
  std::vector<std::string> out;
  if (implementation == settings::KeyboardImplementation::BriskoKeys) {
    using hotkeys::Modifiers;
    auto cancel = hotkeys::parse_hotkey(cancel_key);
    auto held = hotkeys::parse_hotkey(dictation_key);
    if (!cancel.ok() || !held.ok() || !cancel->key) return out;
    std::vector<std::uint32_t> missing;
    for (std::uint32_t family : {Modifiers::CTRL, Modifiers::OPT, Modifiers::SHIFT, Modifiers::CMD, Modifiers::FN}) {
      if ((held->modifiers.bits & family) && !(cancel->modifiers.bits & family)) missing.push_back(family);
    }
    for (std::uint32_t extra : unions_of(missing)) {
      out.push_back(hotkeys::hotkey_display(hotkeys::Hotkey{Modifiers{cancel->modifiers.bits | extra}, cancel->key}));
    }
    return out;
  }
  auto cancel = platform::parse_shell_hotkey(cancel_key);
  auto held = platform::parse_shell_hotkey(dictation_key);
  if (!cancel.ok() || !held.ok()) return out;
  std::vector<std::uint32_t> missing;
  for (std::uint8_t family :
       {platform::kShortcutShift, platform::kShortcutControl, platform::kShortcutAlt, platform::kShortcutSuper}) {
    if ((held->modifiers & family) && !(cancel->modifiers & family)) missing.push_back(family);
  }
  for (std::uint32_t extra : unions_of(missing)) {
    out.push_back(platform::shell_modifiers_prefix(static_cast<std::uint8_t>(cancel->modifiers | extra)) +
                  std::string(platform::shell_key_name(cancel->key)));
  }
  return out;
}

}  // namespace

std::shared_ptr<ShortcutModule> ShortcutModule::create(AppHandle app, std::shared_ptr<DictationPort> dictation,
                                                       ActionTable actions) {
  std::shared_ptr<ShortcutModule> module(new ShortcutModule(std::move(app), std::move(dictation), std::move(actions)));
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
  std::shared_ptr<KeyHookShortcuts> key_hook;
  {
    std::lock_guard lock(key_hook_mutex_);
    key_hook = std::move(key_hook_);
  }
}

void ShortcutModule::handle_shortcut_event(std::string_view binding_id, std::string_view hotkey, bool is_pressed) {
  route_shortcut_event(app_, dictation_.get(), actions_, binding_id, hotkey, is_pressed);
}

std::shared_ptr<KeyHookShortcuts> ShortcutModule::key_hook() const {
  std::lock_guard lock(key_hook_mutex_);
  return key_hook_;
}

std::shared_ptr<KeyHookShortcuts> ShortcutModule::adopt_key_hook(std::shared_ptr<KeyHookShortcuts> state) {
  std::lock_guard lock(key_hook_mutex_);
  if (!key_hook_) key_hook_ = std::move(state);
  return key_hook_;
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

void ShortcutModule::register_cancel_shortcut(std::string_view dictation_binding) {
  std::lock_guard lock(cancel_mutex_);
  cancel_jobs_.send(CancelJob{CancelJob::Kind::Register, std::string(dictation_binding)});
}

void ShortcutModule::unregister_cancel_shortcut() {
  std::lock_guard lock(cancel_mutex_);
  cancel_jobs_.send(CancelJob{CancelJob::Kind::Unregister, {}});
}

void ShortcutModule::flush_cancel_shortcut() {
  auto [done, wait] = oneshot<bool>();
  {
    std::lock_guard lock(cancel_mutex_);
    if (!cancel_jobs_.send(std::move(done))) return;
  }
  (void)wait.recv();
}

void ShortcutModule::run_cancel_job(const CancelJob& job) {
  using settings::KeyboardImplementation;
  auto remove_live = [&] {
    // Removed from the implementation that registered it, even if the
    // setting was switched or the cancel key edited during the dictation.
    if (live_cancel_->implementation == KeyboardImplementation::BriskoKeys) {
      if (auto state = key_hook()) (void)state->unregister_binding(live_cancel_->binding.id);
    } else {
      (void)unregister_global_shortcut(*this, live_cancel_->binding);
      for (const auto& extra : live_cancel_->with_modifiers) (void)unregister_global_shortcut(*this, extra);
    }
    live_cancel_.reset();
  };

  const auto stored = settings::get_settings(app_);
  const auto implementation = stored.keyboard_implementation;
  if (job.kind == CancelJob::Kind::Unregister && live_cancel_) {
    remove_live();
    return;
  }
  auto it = stored.bindings.find("cancel");
  if (it == stored.bindings.end()) return;
  const settings::ShortcutBinding binding = it->second;

  if (job.kind == CancelJob::Kind::Register) {
    if (live_cancel_) remove_live();
    const bool hook = implementation == KeyboardImplementation::BriskoKeys;
    std::shared_ptr<KeyHookShortcuts> state;
    auto add = [&](const settings::ShortcutBinding& b) {
      return hook ? state->register_binding(b) : register_global_shortcut(*this, b);
    };
    if (hook) {
      state = key_hook();
      if (!state) return;
    }
    if (auto status = add(binding); !status.ok()) {
      LOG_ERROR(hook ? kKeyHookTarget : kShellTarget, "Failed to register cancel shortcut: {}", status.error());
      return;
    }
    LiveCancel live{implementation, binding, {}};
    auto dictation = stored.bindings.find(job.dictation_binding);
    const std::string held = dictation != stored.bindings.end() ? dictation->second.current_binding : std::string();
    for (auto& key : cancel_key_variants(implementation, binding.current_binding, held)) {
      settings::ShortcutBinding extra = binding;
      extra.current_binding = std::move(key);
      // The plain cancel key works; a combination another binding or
      // program holds is only left out.
      if (auto status = add(extra); !status.ok()) {
        LOG_DEBUG(hook ? kKeyHookTarget : kShellTarget, "Cancel shortcut without '{}': {}", extra.current_binding,
                  status.error());
        continue;
      }
      if (!hook) live.with_modifiers.push_back(std::move(extra));
    }
    live_cancel_ = std::move(live);
    return;
  }
  // Nothing of ours is live: a stop without a start, or a cancel key put in
  // service by hand; remove whatever the implementation in force holds.
  if (implementation == KeyboardImplementation::BriskoKeys) {
    if (auto state = key_hook()) (void)state->unregister_binding(binding.id);
  } else {
    (void)unregister_global_shortcut(*this, binding);
  }
}

}  // namespace murmex::shortcuts
