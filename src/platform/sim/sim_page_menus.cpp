#include "platform/sim/sim_page_menus.h"

namespace murmex::platform::sim {
namespace {

const MenuEntry* find_entry(const Menu& menu, const std::vector<std::string>& labels) {
  const Menu* level = &menu;
  const MenuEntry* found = nullptr;
  for (const auto& label : labels) {
    if (!level) return nullptr;
    found = nullptr;
    for (const auto& entry : *level)
      if (entry.kind != MenuEntry::Kind::Separator && entry.label == label) found = &entry;
    if (!found) return nullptr;
    level = found->kind == MenuEntry::Kind::Submenu ? &found->children : nullptr;
  }
  return found;
}

}  // namespace

Result<TrayImage> SimPageMenus::decode_image(std::string_view bytes) const {
  std::lock_guard lock(mutex_);
  auto found = images_.find(bytes);
  if (found == images_.end()) return Error{"the bytes are not a PNG or ICO image"};
  return found->second;
}

void SimPageMenus::add_image(std::string bytes, TrayImage image) {
  std::lock_guard lock(mutex_);
  images_[std::move(bytes)] = std::move(image);
}

Status SimPageMenus::popup_menu(std::string_view window, std::optional<LogicalPosition> at, Menu menu,
                                MenuPick on_pick) {
  std::lock_guard lock(mutex_);
  popups_.push_back({std::string(window), at, menu});
  last_popup_ = Shown{std::move(menu), std::move(on_pick)};
  return {};
}

Status SimPageMenus::set_window_menu(std::string_view window, std::optional<Menu> menu, MenuPick on_pick) {
  std::lock_guard lock(mutex_);
  if (menu)
    window_menus_.insert_or_assign(std::string(window), Shown{std::move(*menu), std::move(on_pick)});
  else if (auto found = window_menus_.find(window); found != window_menus_.end())
    window_menus_.erase(found);
  return {};
}

Status SimPageMenus::put_tray_icon(std::string_view id, const PageTrayIcon& icon, MenuPick on_pick) {
  std::lock_guard lock(mutex_);
  trays_.insert_or_assign(std::string(id), std::pair{icon, std::move(on_pick)});
  return {};
}

Status SimPageMenus::remove_tray_icon(std::string_view id) {
  std::lock_guard lock(mutex_);
  auto found = trays_.find(id);
  if (found == trays_.end()) return make_error("no tray icon {}", id);
  trays_.erase(found);
  return {};
}

std::vector<SimPageMenus::Popup> SimPageMenus::popups() const {
  std::lock_guard lock(mutex_);
  return popups_;
}

std::optional<Menu> SimPageMenus::window_menu(std::string_view window) const {
  std::lock_guard lock(mutex_);
  auto found = window_menus_.find(window);
  if (found == window_menus_.end()) return std::nullopt;
  return found->second.menu;
}

std::optional<PageTrayIcon> SimPageMenus::tray_icon(std::string_view id) const {
  std::lock_guard lock(mutex_);
  auto found = trays_.find(id);
  if (found == trays_.end()) return std::nullopt;
  return found->second.first;
}

std::vector<std::string> SimPageMenus::tray_ids() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [id, tray] : trays_) out.push_back(id);
  return out;
}

bool SimPageMenus::pick(const std::optional<Shown>& shown, const std::vector<std::string>& labels) {
  if (!shown) return false;
  const MenuEntry* entry = find_entry(shown->menu, labels);
  if (!entry || entry->kind == MenuEntry::Kind::Submenu || !entry->enabled || !shown->on_pick) return false;
  shown->on_pick(entry->id);
  return true;
}

bool SimPageMenus::pick_in_popup(const std::vector<std::string>& labels) {
  std::optional<Shown> shown;
  {
    std::lock_guard lock(mutex_);
    shown = last_popup_;
  }
  return pick(shown, labels);
}

bool SimPageMenus::pick_in_window_menu(std::string_view window, const std::vector<std::string>& labels) {
  std::optional<Shown> shown;
  {
    std::lock_guard lock(mutex_);
    if (auto found = window_menus_.find(window); found != window_menus_.end()) shown = found->second;
  }
  return pick(shown, labels);
}

bool SimPageMenus::pick_in_tray_menu(std::string_view id, const std::vector<std::string>& labels) {
  std::optional<Shown> shown;
  {
    std::lock_guard lock(mutex_);
    if (auto found = trays_.find(id); found != trays_.end() && found->second.first.menu)
      shown = Shown{*found->second.first.menu, found->second.second};
  }
  return pick(shown, labels);
}

}  // namespace murmex::platform::sim
