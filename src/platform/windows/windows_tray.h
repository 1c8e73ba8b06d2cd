// The notification-area icons of the program, its own (TrayHost) and those
// its pages add, and the menus they and the pages' popups show.
//
// All of them live on one hidden top-level window on a thread of its own
// (the thread of a MessageWindow): the desktop's main thread belongs to the
// windows and web views, and a menu the system tracks holds its thread in a
// loop of its own until the user is done, which must not stop the main
// thread. The window is a top-level one, not message-only: the shell
// broadcasts "TaskbarCreated" when Explorer restarts, which message-only
// windows never hear, and a menu's owner must be able to come to the
// foreground for the menu to close when the user clicks elsewhere. Picks
// reach their handlers through the poster, on the main thread.
#pragma once

#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/desktop_shell.h"
#include "platform/page_menus.h"
#include "platform/windows/message_window.h"
#include "platform/windows/windows_global_shortcuts.h"
#include "platform/windows/windows_images.h"
#include "platform/windows/windows_menus.h"

namespace murmex::platform::windows {

class NotifyIcons {
 public:
  static Result<std::shared_ptr<NotifyIcons>> start(PostToMain post);
  ~NotifyIcons();
  NotifyIcons(const NotifyIcons&) = delete;
  NotifyIcons& operator=(const NotifyIcons&) = delete;

  struct Look {
    std::optional<TrayImage> image;  // pixels; none: an empty slot
    std::string tooltip;
    bool visible = true;
    bool menu_on_left_click = true;
  };
  // Shows icon `id` (any number but 0) as `look` says, adding it the first
  // time. What the notification area refuses is an error; the icon is kept
  // all the same and added when Explorer (re)starts.
  Status show(UINT id, const Look& look);
  // The icon's menu, shown on a right click (and a left one when its look
  // says so); none: no menu.
  Status set_menu(UINT id, std::optional<Menu> menu, MenuPick on_pick);
  Status remove(UINT id);
  // Shows `menu` at `at` (screen pixels) as a context menu; returns once it
  // is on its way, the pick arrives later.
  Status popup(POINT at, Menu menu, MenuPick on_pick);

  // For tests: the hidden window, and what icon `id` shows.
  HWND window() const { return window_; }
  struct Shown {
    bool in_area = false;           // taken by the notification area
    std::vector<std::string> menu;  // as describe_menu writes it
    std::vector<UINT> commands;     // of the menu's pickable entries, in order
    std::optional<TrayImage> icon;  // the pixels of the icon handed over
    std::wstring tooltip;
  };
  std::optional<Shown> shown(UINT id) const;
  // The message the icons' clicks arrive as (NOTIFYICON_VERSION_4).
  static UINT callback_message();

 private:
  struct State;
  explicit NotifyIcons(PostToMain post);
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  Status on_thread(const std::function<Status()>& job) const;

  PostToMain post_;
  std::unique_ptr<State> state_;  // the window's thread only
  std::unique_ptr<MessageWindow> thread_;
  HWND window_ = nullptr;
};

// The program's own tray icon.
class WindowsTray final : public TrayHost {
 public:
  explicit WindowsTray(std::shared_ptr<NotifyIcons> icons) : icons_(std::move(icons)) {}
  ~WindowsTray() override;

  Result<TrayImage> load_image(const std::filesystem::path& path) const override;
  Status create_tray(TrayOptions options) override;
  Status set_tray_icon(TrayImage image) override;
  Status set_tray_menu(Menu menu) override;
  Status set_tray_tooltip(std::string tooltip) override;
  Status set_tray_visible(bool visible) override;

  // The program's icon among NotifyIcons'; the pages' come after it.
  static constexpr UINT kIconId = 1;

 private:
  Status show();

  std::shared_ptr<NotifyIcons> icons_;
  std::mutex mutex_;
  bool created_ = false;
  NotifyIcons::Look look_;
  MenuPick on_menu_event_;
};

}  // namespace murmex::platform::windows
