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
#include "text/review_commands.h"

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
  // None until start_desktop_shell made it.
  std::shared_ptr<Tray> tray() const;

 private:
  friend Status start_tray(DesktopShell&, const assembly::DictationProgram&, ListeningEventSink&);
  friend void create_overlay_windows(DesktopShell&, const AppHandle&);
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
// Both hidden overlay windows, and the field navigation's hint on the recording one.
void create_overlay_windows(DesktopShell& shell, const AppHandle& app);
// The review and clean-up hotkeys on selected text over the desktop: the
// grammar checker the commands use, the paste through the clipboard, hints in
// the recording overlay and the review card beside the pointer.
std::shared_ptr<dictation::SelectionServices> selection_services(const AppHandle& app,
                                                                 std::shared_ptr<RecordingOverlay> overlay);
// The two above in their places of the program's start-up, with the selection services.
assembly::DesktopStart desktop_start(std::shared_ptr<DesktopShell> shell, std::shared_ptr<ListeningEventSink> events);

// The review card as the review commands reach it: hiding it also tells its
// page and ends the review, so the next review hotkey opens the card again.
class ReviewCard final : public text::ReviewShell {
 public:
  explicit ReviewCard(AppHandle app) : app_(std::move(app)) {}
  void hide_review_overlay() override;
  void raise_review_overlay() override;
  Status paste_with_clipboard(std::string_view text) override;

 private:
  AppHandle app_;
};

// After the dictation program: creates the tray icon over the program's
// services, registers it and the overlay in the managed state, rebuilds the
// tray menu on every model state change, creates both overlay windows and
// gives the field navigation its hint. An error (the tray icon cannot be
// made) ends start-up.
Status start_desktop_shell(DesktopShell& shell, const assembly::DictationProgram& program,
                           ListeningEventSink& events);

}  // namespace murmex::shell
