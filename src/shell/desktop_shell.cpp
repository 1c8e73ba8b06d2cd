#include "shell/desktop_shell.h"

#include "app_context/main_window.h"
#include "common/log.h"
#include "commands/settings_commands.h"
#include "delivery/delivery_state.h"
#include "dictation/selection_actions.h"
#include "platform/shell_events.h"
#include "platform/window_host.h"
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

namespace {

// The tray settings' commands over the tray; a tray that is gone takes nothing.
class TrayControlAdapter final : public commands::TrayControl {
 public:
  explicit TrayControlAdapter(std::weak_ptr<Tray> tray) : tray_(std::move(tray)) {}
  void set_tray_visibility(bool visible) override {
    if (auto t = tray_.lock()) t->set_visibility(visible);
  }
  void rebuild_tray_menu(std::string_view language) override {
    if (auto t = tray_.lock()) t->build_menu(TrayIconState::Idle, std::string(language));
  }

 private:
  std::weak_ptr<Tray> tray_;
};

}  // namespace

Status start_tray(DesktopShell& shell, const assembly::DictationProgram& program, ListeningEventSink& events) {
  const AppHandle& app = program.app();
  app.state().manage(shell.overlay_);
  auto tray = Tray::make(app, {program.models(), program.transcription(), program.history(), program.services()});
  if (!tray) return Error{tray.error()};
  if (auto created = (*tray)->create(); !created) return make_error("Failed to create the tray icon: {}", created.error());
  app.state().manage(*tray);
  app.state().manage<commands::TrayControl>(std::make_shared<TrayControlAdapter>(*tray));
  {
    std::lock_guard lock(shell.mutex_);
    shell.tray_ = *tray;
  }
  events.listen(platform::PageEvents::kModelStateChanged, [weak = std::weak_ptr<Tray>(*tray)](const std::string&) {
    if (auto t = weak.lock()) t->build_menu(TrayIconState::Idle);
  });
  return {};
}

void create_overlay_windows(DesktopShell& shell, const AppHandle& app,
                            std::shared_ptr<delivery::DeliveryState> delivery) {
  shell.overlay_->use_delivery_state(delivery);
  create_recording_overlay(app, *shell.overlay_);
  create_review_overlay(app);
  delivery->fields.overlay_hint = [overlay = std::weak_ptr<RecordingOverlay>(shell.overlay_)](std::string_view key,
                                                                                              std::uint32_t ms) {
    if (auto o = overlay.lock()) o->show_hint({std::string(key), std::nullopt, ms}, ms);
  };
}

namespace {

class SelectionOverShell final : public dictation::SelectionShell {
 public:
  SelectionOverShell(AppHandle app, std::shared_ptr<RecordingOverlay> overlay)
      : app_(std::move(app)), overlay_(std::move(overlay)) {}

  void show_overlay_hint(std::string_view key, std::optional<std::uint64_t> count, std::uint64_t display_ms,
                         std::uint64_t hide_after_ms) override {
    overlay_->show_hint({std::string(key), count, display_ms}, hide_after_ms);
  }
  Status set_review_card_size(double width, double height) override {
    return app_.platform().windows->set_window_size(kReviewOverlayLabel, {width, height});
  }
  // The window host names windows by label; the card is brought forward by it.
  std::optional<platform::WindowHandle> review_card_handle() const override { return std::nullopt; }
  std::optional<std::pair<double, double>> pointer_position() const override {
    const auto point = app_.platform().windows->cursor_position();
    if (!point) return std::nullopt;
    return std::pair<double, double>{point->x, point->y};
  }

 private:
  AppHandle app_;
  std::shared_ptr<RecordingOverlay> overlay_;
};

}  // namespace

std::shared_ptr<dictation::SelectionShell> selection_shell(const AppHandle& app,
                                                           std::shared_ptr<RecordingOverlay> overlay) {
  return std::make_shared<SelectionOverShell>(app, std::move(overlay));
}

assembly::DesktopStart desktop_start(std::shared_ptr<DesktopShell> shell, std::shared_ptr<ListeningEventSink> events) {
  assembly::DesktopStart start;
  start.runtime_needs = Tray::kRuntimeNeeds;
  start.create_tray = [shell, events](const assembly::DictationProgram& program) {
    return start_tray(*shell, program, *events);
  };
  start.create_overlays = [shell](const assembly::DictationProgram& program) {
    create_overlay_windows(*shell, program.app(), program.delivery_state());
  };
  return start;
}

}  // namespace murmex::shell
