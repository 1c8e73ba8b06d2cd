#include "shell/desktop_shell.h"

#include "app_context/main_window.h"
#include "common/log.h"
#include "delivery/field_state.h"
#include "platform/desktop_shell.h"

namespace murmex::shell {

DesktopShell::DesktopShell(AppHandle app, std::function<void(std::string_view)> deep_links)
    : app_(app), deep_links_(std::move(deep_links)), overlay_(std::make_shared<RecordingOverlay>(std::move(app))) {}

std::shared_ptr<Tray> DesktopShell::tray() const {
  std::lock_guard lock(mutex_);
  return tray_;
}

void DesktopShell::update_tray_icon(TrayIconState state) {
  if (auto t = tray()) t->update_icon(state);
}

void DesktopShell::show_main_window() { murmex::show_main_window(app_); }

void DesktopShell::offer_deep_link(std::string_view argument) {
  if (deep_links_) {
    deep_links_(argument);
  } else {
    LOG_WARN(kAppLogTarget, "No link handling to take '{}'", argument);
  }
}

Status DesktopShell::run_on_main_thread(std::function<void()> job) {
  return app_.platform().event_loop->post(std::move(job));
}

Status start_desktop_shell(DesktopShell& shell, const assembly::DictationProgram& program,
                           ListeningEventSink& events) {
  const AppHandle& app = program.app;
  app.state().manage(shell.overlay_);
  auto tray = Tray::make(app, {program.models, program.transcription, program.history, program.services});
  if (!tray) return Error{tray.error()};
  if (auto created = (*tray)->create(); !created) return make_error("Failed to create the tray icon: {}", created.error());
  app.state().manage(*tray);
  {
    std::lock_guard lock(shell.mutex_);
    shell.tray_ = *tray;
  }
  events.listen(platform::PageEvents::kModelStateChanged, [weak = std::weak_ptr<Tray>(*tray)](const std::string&) {
    if (auto t = weak.lock()) t->build_menu(TrayIconState::Idle);
  });

  create_recording_overlay(app, *shell.overlay_);
  create_review_overlay(app);
  delivery::field_state(app).overlay_hint = [overlay = std::weak_ptr<RecordingOverlay>(shell.overlay_)](
                                                std::string_view key, std::uint32_t ms) {
    if (auto o = overlay.lock()) o->show_hint({std::string(key), std::nullopt, ms}, ms);
  };
  return {};
}

}  // namespace murmex::shell
