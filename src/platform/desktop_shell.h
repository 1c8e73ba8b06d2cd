// The desktop shell beyond windows: the tray icon and its menu, the main
// thread's event loop (posted work, the exit request, log lines for the
// pages), the single running instance, the program's URL scheme and starting
// with the user's session. Tray calls are carried out on the main thread and
// waited for; a call made on that thread runs at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace murmex::platform {

// A decoded image for the tray and menus: 8-bit RGBA, rows top to bottom.
struct TrayImage {
  std::filesystem::path source;  // empty for an image that exists only as pixels
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // may stay empty where the shell loads `source` itself
  bool operator==(const TrayImage&) const = default;
};

// One entry of a menu. Menus are plain values: the shell builds its own
// widgets from them when the menu is installed.
struct MenuEntry {
  enum class Kind { Plain, Check, Submenu, Separator };
  Kind kind = Kind::Plain;
  std::string id;
  std::string label;
  bool enabled = true;
  bool checked = false;                    // check entries only
  std::optional<std::string> accelerator;  // "Ctrl+Q"; shown beside the label
  std::vector<MenuEntry> children;         // submenus only
  std::optional<TrayImage> icon;           // shown before the label
  bool operator==(const MenuEntry&) const = default;

  static MenuEntry plain(std::string id, std::string label, bool enabled,
                         std::optional<std::string> accelerator = std::nullopt) {
    return {Kind::Plain, std::move(id), std::move(label), enabled, false, std::move(accelerator), {}, std::nullopt};
  }
  static MenuEntry check(std::string id, std::string label, bool enabled, bool checked) {
    return {Kind::Check, std::move(id), std::move(label), enabled, checked, std::nullopt, {}, std::nullopt};
  }
  static MenuEntry submenu(std::string id, std::string label, bool enabled, std::vector<MenuEntry> children) {
    return {Kind::Submenu, std::move(id), std::move(label), enabled, false, std::nullopt, std::move(children), std::nullopt};
  }
  static MenuEntry separator() { return {Kind::Separator, {}, {}, true, false, std::nullopt, {}, std::nullopt}; }
};
using Menu = std::vector<MenuEntry>;

struct TrayOptions {
  TrayImage icon;
  std::string tooltip;
  bool menu_on_left_click = true;
  // Called on the main thread with the id of the picked entry.
  std::function<void(std::string_view id)> on_menu_event;
};

class TrayHost {
 public:
  virtual ~TrayHost() = default;
  // Reads and decodes a PNG file.
  virtual Result<TrayImage> load_image(const std::filesystem::path& path) const = 0;
  // Creates the program's one tray icon, shown at once, without a menu.
  virtual Status create_tray(TrayOptions options) = 0;
  virtual Status set_tray_icon(TrayImage image) = 0;
  virtual Status set_tray_menu(Menu menu) = 0;
  virtual Status set_tray_tooltip(std::string tooltip) = 0;
  virtual Status set_tray_visible(bool visible) = 0;
};

class EventLoop {
 public:
  virtual ~EventLoop() = default;
  // Runs `job` on the main thread later; returns at once. Fails when the
  // loop no longer takes work.
  virtual Status post(std::function<void()> job) = 0;
  // Runs the main thread's loop on the calling thread (the main thread) until
  // an exit is requested; returns the code asked for.
  virtual int run() = 0;
  // Ends the event loop; the process exits with `code`. The first request holds.
  virtual void request_exit(int code) = 0;
  // One formatted log line to every page ("log://log"); `level` is 1 trace
  // to 5 error.
  virtual Status send_log_line(std::string_view message, int level) = 0;
};

// A second launch of the program hands its command line to the first one.
class SingleInstance {
 public:
  virtual ~SingleInstance() = default;
  using SecondLaunch = std::function<void(std::vector<std::string> args, std::filesystem::path working_dir)>;
  // True: this process is the running instance, and later launches of the
  // same user reach `on_second_launch` on the main thread. False: another
  // instance runs and has been handed `args`.
  virtual Result<bool> claim(const std::vector<std::string>& args, const std::filesystem::path& working_dir,
                             SecondLaunch on_second_launch) = 0;
  // For a restart: the running instance stops answering later launches, so
  // the one it starts next becomes the running instance instead of handing
  // its command line to a process on its way out. Nothing while no claim is
  // held.
  virtual void release() = 0;
  // Takes a released claim back (the restart failed): true when this process
  // is the running instance again, false when another launch took it
  // meanwhile. True while the claim was never released.
  virtual Result<bool> resume() = 0;
};

// The program's URL scheme and the links it is opened with.
class DeepLinks {
 public:
  virtual ~DeepLinks() = default;
  // The command the system runs for links of `scheme`, as registered for the
  // current user or for the machine (the user's wins), e.g.
  // "\"/opt/murmex/murmex\" \"%1\""; none when nothing is registered or the
  // registration cannot be read.
  virtual std::optional<std::string> registered_command(std::string_view scheme) const = 0;
  // Registers the scheme for the current user, so that its links start
  // `program` (a full path) with the link as the one argument.
  virtual Status register_scheme(std::string_view scheme, const std::filesystem::path& program) = 0;
  // The links the program was started with.
  virtual Result<std::vector<std::string>> launch_urls() const = 0;
  // Links the desktop hands to the running program itself, on the main
  // thread. A desktop that opens a link by starting the program with it
  // hands nothing here: that link comes with the second launch's command
  // line, through the single instance.
  virtual void on_open_urls(std::function<void(std::vector<std::string> urls)> handler) = 0;
};

// A URL scheme as every system's registration takes it: a letter, then
// letters, digits, "+", "-" and ".", in lower case; an error for another text.
Result<std::string> checked_url_scheme(std::string_view scheme);

// The arguments after the first (the program path) that are links of one of
// `schemes` (compared without regard to case): the links a program was
// started with, on every system.
std::vector<std::string> links_among(const std::vector<std::string>& args, const std::vector<std::string>& schemes);

// Starting the program with the user's session.
class Autostart {
 public:
  virtual ~Autostart() = default;
  virtual Result<bool> is_enabled() const = 0;
  virtual Status enable() = 0;
  virtual Status disable() = 0;
};

}  // namespace murmex::platform
