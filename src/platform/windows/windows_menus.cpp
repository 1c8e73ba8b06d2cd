#include "platform/windows/windows_menus.h"

#include <utility>

#include "platform/windows/wide.h"

namespace murmex::platform::windows {
namespace {

// Marks the items of check entries: the system keeps no kind that tells an
// unchecked check item from a plain one.
constexpr ULONG_PTR kCheckItem = 1;

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Labels are shown as written: "&" would otherwise mark the next letter as
// the item's mnemonic.
std::wstring item_text(const MenuEntry& entry) {
  std::string text;
  for (char c : entry.label) {
    text += c;
    if (c == '&') text += '&';
  }
  if (entry.accelerator) text += "\t" + accelerator_text(*entry.accelerator);
  return to_wide(text);
}

struct Builder {
  UINT next;
  std::vector<std::string>& ids;
  std::vector<OwnedBitmap>& bitmaps;

  Status fill(HMENU menu, const Menu& entries) {
    UINT position = 0;
    for (const MenuEntry& entry : entries) {
      MENUITEMINFOW item{};
      item.cbSize = sizeof item;
      std::wstring text;
      if (entry.kind == MenuEntry::Kind::Separator) {
        item.fMask = MIIM_FTYPE;
        item.fType = MFT_SEPARATOR;
      } else {
        text = item_text(entry);
        item.fMask = MIIM_STRING | MIIM_STATE | MIIM_ID | MIIM_DATA;
        item.dwTypeData = text.data();
        item.fState = (entry.enabled ? MFS_ENABLED : MFS_DISABLED) |
                      (entry.kind == MenuEntry::Kind::Check && entry.checked ? MFS_CHECKED : MFS_UNCHECKED);
        item.dwItemData = entry.kind == MenuEntry::Kind::Check ? kCheckItem : 0;
        if (entry.kind == MenuEntry::Kind::Submenu) {
          HMENU child = CreatePopupMenu();
          if (child == nullptr) return last_error("cannot create a submenu");
          if (auto filled = fill(child, entry.children); !filled) {
            DestroyMenu(child);
            return filled;
          }
          item.fMask |= MIIM_SUBMENU;
          item.hSubMenu = child;
        } else {
          item.wID = next++;
          ids.push_back(entry.id);
        }
        if (entry.icon && entry.kind == MenuEntry::Kind::Plain) {
          auto bitmap = bitmap_from_image(*entry.icon);
          if (!bitmap) return std::move(bitmap).take_error();
          item.fMask |= MIIM_BITMAP;
          item.hbmpItem = bitmap->get();
          bitmaps.push_back(std::move(bitmap).value());
        }
      }
      if (!InsertMenuItemW(menu, position++, TRUE, &item)) {
        Error why = last_error("cannot add a menu item");
        if (item.hSubMenu) DestroyMenu(item.hSubMenu);
        return why;
      }
    }
    return {};
  }
};

void describe_into(HMENU menu, int depth, std::vector<std::string>& out) {
  const int count = GetMenuItemCount(menu);
  for (int index = 0; index < count; ++index) {
    std::string line(static_cast<std::size_t>(depth) * 2, ' ');
    wchar_t buffer[512] = {};
    MENUITEMINFOW item{};
    item.cbSize = sizeof item;
    item.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_STRING | MIIM_SUBMENU | MIIM_DATA | MIIM_BITMAP;
    item.dwTypeData = buffer;
    item.cch = static_cast<UINT>(std::size(buffer) - 1);
    if (!GetMenuItemInfoW(menu, static_cast<UINT>(index), TRUE, &item)) {
      out.push_back(line + "?");
      continue;
    }
    if (item.fType & MFT_SEPARATOR) {
      out.push_back(line + "-");
      continue;
    }
    const std::string text = from_wide(buffer);
    const std::size_t tab = text.find('\t');
    const std::string label = text.substr(0, tab);
    for (std::size_t i = 0; i < label.size(); ++i) {
      if (label[i] == '&' && i + 1 < label.size()) ++i;
      line += label[i];
    }
    if (item.dwItemData == kCheckItem) line += (item.fState & MFS_CHECKED) ? " [x]" : " [ ]";
    if (item.fState & MFS_DISABLED) line += " (disabled)";
    if (tab != std::string::npos) line += " <" + text.substr(tab + 1) + ">";
    if (item.hbmpItem != nullptr) {
      BITMAP shape{};
      if (GetObjectW(item.hbmpItem, sizeof shape, &shape) != 0)
        line += " (icon " + std::to_string(shape.bmWidth) + "x" + std::to_string(shape.bmHeight) + ")";
    }
    out.push_back(line);
    if (item.hSubMenu != nullptr) describe_into(item.hSubMenu, depth + 1, out);
  }
}

}  // namespace

UINT BuiltMenu::commands_needed(const Menu& menu) {
  UINT count = 0;
  for (const MenuEntry& entry : menu) {
    if (entry.kind == MenuEntry::Kind::Submenu) count += commands_needed(entry.children);
    else if (entry.kind != MenuEntry::Kind::Separator) ++count;
  }
  return count;
}

Result<BuiltMenu> BuiltMenu::build(const Menu& menu, Form form, UINT first_command) {
  if (first_command == 0) return Error{"menu commands are numbered from 1"};
  if (first_command + commands_needed(menu) - 1 > kLastMenuCommand && commands_needed(menu) > 0)
    return make_error("a menu has at most {} entries", kLastMenuCommand);
  BuiltMenu built;
  built.first_ = first_command;
  built.menu_ = form == Form::Bar ? CreateMenu() : CreatePopupMenu();
  if (built.menu_ == nullptr) return last_error("cannot create a menu");
  Builder builder{first_command, built.ids_, built.bitmaps_};
  if (auto filled = builder.fill(built.menu_, menu); !filled) return std::move(filled).take_error();
  return built;
}

BuiltMenu::BuiltMenu(BuiltMenu&& other) noexcept
    : menu_(std::exchange(other.menu_, nullptr)),
      first_(other.first_),
      ids_(std::move(other.ids_)),
      bitmaps_(std::move(other.bitmaps_)) {}

BuiltMenu& BuiltMenu::operator=(BuiltMenu&& other) noexcept {
  if (this != &other) {
    if (menu_) DestroyMenu(menu_);
    menu_ = std::exchange(other.menu_, nullptr);
    first_ = other.first_;
    ids_ = std::move(other.ids_);
    bitmaps_ = std::move(other.bitmaps_);
  }
  return *this;
}

BuiltMenu::~BuiltMenu() {
  // Destroys the submenus too; the bitmaps go after the menu that shows them.
  if (menu_) DestroyMenu(menu_);
}

std::optional<std::string_view> BuiltMenu::entry_of(UINT command) const {
  if (command < first_ || command >= end_command()) return std::nullopt;
  return std::string_view(ids_[command - first_]);
}

std::string accelerator_text(std::string_view accelerator) {
  std::string out;
  std::size_t start = 0;
  while (start <= accelerator.size()) {
    // A "+" right at a part's start is the key itself ("Ctrl++").
    const std::size_t plus =
        accelerator.find('+', start + (start < accelerator.size() && accelerator[start] == '+' ? 1 : 0));
    const std::string_view part =
        accelerator.substr(start, plus == std::string_view::npos ? accelerator.size() - start : plus - start);
    if (plus == std::string_view::npos) {
      // A letter key in capitals, a named one ("space", "f5") capitalised.
      std::string key = part.size() == 1 ? upper_ascii(part) : std::string(part);
      if (!key.empty()) key[0] = upper_ascii(key.substr(0, 1))[0];
      out += key;
      break;
    }
    const std::string name = lower_ascii(part);
    if (name == "ctrl" || name == "control" || name == "cmdorctrl" || name == "commandorcontrol") out += "Ctrl+";
    else if (name == "shift") out += "Shift+";
    else if (name == "alt" || name == "option") out += "Alt+";
    else if (name == "super" || name == "meta" || name == "cmd" || name == "command") out += "Win+";
    else out += std::string(part) + "+";
    start = plus + 1;
  }
  return out;
}

std::vector<std::string> describe_menu(HMENU menu) {
  std::vector<std::string> out;
  if (menu != nullptr) describe_into(menu, 0, out);
  return out;
}

}  // namespace murmex::platform::windows
