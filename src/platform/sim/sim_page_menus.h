// The simulated menus and tray icons of the pages: what was shown where,
// and a "user" who picks an entry. Images decode only from the bytes a test
// declared, as the pixels they stand for.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/page_menus.h"

namespace murmex::platform::sim {

class SimPageMenus final : public PageMenus {
 public:
  Result<TrayImage> decode_image(std::string_view bytes) const override;
  Status popup_menu(std::string_view window, std::optional<LogicalPosition> at, Menu menu, MenuPick on_pick) override;
  Status set_window_menu(std::string_view window, std::optional<Menu> menu, MenuPick on_pick) override;
  Status put_tray_icon(std::string_view id, const PageTrayIcon& icon, MenuPick on_pick) override;
  Status remove_tray_icon(std::string_view id) override;

  // `bytes` decode to `image`; any other bytes are not an image.
  void add_image(std::string bytes, TrayImage image);

  struct Popup {
    std::string window;
    std::optional<LogicalPosition> at;
    Menu menu;
    bool operator==(const Popup&) const = default;
  };
  std::vector<Popup> popups() const;
  std::optional<Menu> window_menu(std::string_view window) const;
  std::optional<PageTrayIcon> tray_icon(std::string_view id) const;
  std::vector<std::string> tray_ids() const;

  // The user picks the entry found by its labels (one per submenu level) in
  // the last popup, a window's menu bar or a tray icon's menu; false when
  // there is no such entry. The pick runs on the calling thread, which plays
  // the main thread.
  bool pick_in_popup(const std::vector<std::string>& labels);
  bool pick_in_window_menu(std::string_view window, const std::vector<std::string>& labels);
  bool pick_in_tray_menu(std::string_view id, const std::vector<std::string>& labels);

 private:
  struct Shown {
    Menu menu;
    MenuPick on_pick;
  };
  bool pick(const std::optional<Shown>& shown, const std::vector<std::string>& labels);

  mutable std::mutex mutex_;
  std::map<std::string, TrayImage, std::less<>> images_;
  std::vector<Popup> popups_;
  std::optional<Shown> last_popup_;
  std::map<std::string, Shown, std::less<>> window_menus_;
  std::map<std::string, std::pair<PageTrayIcon, MenuPick>, std::less<>> trays_;
};

}  // namespace murmex::platform::sim
