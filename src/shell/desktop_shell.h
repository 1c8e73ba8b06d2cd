// The shell as the rest of the program meets it: the tray, the recording
// overlay, the main window and the main thread behind the dictation's shell
// interface, and the shell's part of start-up once the dictation program is
// assembled (tray icon, overlay windows, the tray's listener, the field
// navigation's hint).
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "app_context/app_handle.h"
#include "assembly/assembly.h"
#include "common/result.h"
#include "dictation/services.h"
#include "shell/event_listeners.h"
#include "shell/overlay.h"
#include "shell/tray.h"

namespace murmex::shell {

class DesktopShell final : public dictation::DictationShell {
 public:
  // `deep_links` takes a second launch's link; none: links are logged and dropped.
  explicit DesktopShell(AppHandle app, std::function<void(std::string_view)> deep_links = nullptr);

  void update_tray_icon(TrayIconState state) override;
  void show_recording_overlay(std::string_view state) override { overlay_->show(state); }
  void hide_recording_overlay() override { overlay_->hide(); }
  std::uint64_t overlay_generation() const override { return overlay_->show_generation(); }
  void show_main_window() override;
  void offer_deep_link(std::string_view argument) override;
  Status run_on_main_thread(std::function<void()> job) override;

  const std::shared_ptr<RecordingOverlay>& overlay() const { return overlay_; }
  // None until start-up made it.
  std::shared_ptr<Tray> tray() const;

 private:
  friend Status start_tray(DesktopShell&, const assembly::DictationProgram&, ListeningEventSink&);
  friend void create_overlay_windows(DesktopShell&, const AppHandle&, std::shared_ptr<delivery::DeliveryState>);
  friend assembly::DesktopStart desktop_start(std::shared_ptr<DesktopShell>, std::shared_ptr<ListeningEventSink>);
  AppHandle app_;
  std::function<void(std::string_view)> deep_links_;
  std::shared_ptr<RecordingOverlay> overlay_;
  mutable std::mutex mutex_;
  std::shared_ptr<Tray> tray_;
};

// The tray icon over the program's services, registered (also as the tray
// settings' control) with the overlay in the managed state, and its menu
// rebuilt on every model state change. An error: the icon cannot be made.
Status start_tray(DesktopShell& shell, const assembly::DictationProgram& program, ListeningEventSink& events);
// Both hidden overlay windows, and the field navigation's hint on the recording one; the
// recording overlay works in `delivery` from then on.
void create_overlay_windows(DesktopShell& shell, const AppHandle& app,
                            std::shared_ptr<delivery::DeliveryState> delivery);
// The desktop's side of the review and clean-up hotkeys on selected text:
// hints in the recording overlay and the review card beside the pointer.
std::shared_ptr<dictation::SelectionShell> selection_shell(const AppHandle& app,
                                                           std::shared_ptr<RecordingOverlay> overlay);
// The tray and the overlay windows in their places of the program's start-up.
assembly::DesktopStart desktop_start(std::shared_ptr<DesktopShell> shell, std::shared_ptr<ListeningEventSink> events);

}  // namespace murmex::shell
