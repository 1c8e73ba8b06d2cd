// The simulated desktop shell: the tray (its image, menu, tooltip and
// visibility, and a "user" who picks menu entries), the main thread's queue of
// posted work that a test runs when it chooses, the exit request, the log
// lines sent to the pages, a second launch and the URL scheme with its links.
// Failures on request. Start at login has its own simulation (sim_autostart.h).
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/desktop_shell.h"

namespace murmex::platform::sim {

class SimDesktopShell final : public TrayHost,
                              public EventLoop,
                              public SingleInstance,
                              public DeepLinks {
 public:
  // TrayHost. Images: a PNG file's signature and header are checked and its
  // size read; the pixels are left to the shell.
  Result<TrayImage> load_image(const std::filesystem::path& path) const override;
  Status create_tray(TrayOptions options) override;
  Status set_tray_icon(TrayImage image) override;
  Status set_tray_menu(Menu menu) override;
  Status set_tray_tooltip(std::string tooltip) override;
  Status set_tray_visible(bool visible) override;

  struct TrayState {
    bool created = false;
    bool visible = false;
    bool menu_on_left_click = false;
    TrayImage icon;
    std::optional<Menu> menu;
    std::string tooltip;
    std::size_t menu_installs = 0;
  };
  TrayState tray() const;
  // The user picks the entry `id`; false when no tray exists. The handler
  // runs on the calling thread, which plays the main thread.
  bool pick_menu_entry(std::string_view id);
  // Waits until menus were installed `count` times in all; false when that
  // did not happen within `limit` (a guard against a hung test).
  bool wait_for_menu_installs(std::size_t count,
                              std::chrono::nanoseconds limit = std::chrono::seconds(10)) const;
  // While set, every tray call after creation fails with this text.
  void fail_tray(std::optional<std::string> message);

  // EventLoop. Posted work waits until run_posted(), or run() on the thread
  // that plays the main thread, which runs it as it comes until the exit.
  Status post(std::function<void()> job) override;
  int run() override;
  void request_exit(int code) override;
  Status send_log_line(std::string_view message, int level) override;
  // Runs the posted work, also what it posts meanwhile; how many jobs ran.
  std::size_t run_posted();
  std::size_t posted() const;
  std::optional<int> exit_code() const;
  struct LogLine {
    std::string message;
    int level = 0;
    bool operator==(const LogLine&) const = default;
  };
  std::vector<LogLine> log_lines() const;

  // SingleInstance: the first claim wins; later claims are handed to it
  // through the posted work, as the main thread's.
  Result<bool> claim(const std::vector<std::string>& args, const std::filesystem::path& working_dir,
                     SecondLaunch on_second_launch) override;
  void release() override;
  Result<bool> resume() override;

  // DeepLinks
  // Registering records the command the way the system would write it.
  std::optional<std::string> registered_command(std::string_view scheme) const override;
  Status register_scheme(std::string_view scheme, const std::filesystem::path& program) override;
  Result<std::vector<std::string>> launch_urls() const override;
  // What another registration left behind (none: nothing registered).
  void set_registered_command(std::string_view scheme, std::optional<std::string> command);
  // While set, registering fails with this text.
  void fail_registration(std::optional<std::string> message);
  void on_open_urls(std::function<void(std::vector<std::string>)> handler) override;
  void set_launch_urls(std::vector<std::string> urls);
  // Links arrive while the program runs; false when nothing listens.
  bool open_urls(std::vector<std::string> urls);

 private:
  Status tray_call(const char* what);

  mutable std::mutex mutex_;
  mutable std::condition_variable menu_installed_;
  std::condition_variable loop_wake_;
  TrayState tray_;
  std::function<void(std::string_view)> menu_handler_;
  std::optional<std::string> tray_failure_;
  std::deque<std::function<void()>> queue_;
  std::optional<int> exit_code_;
  std::vector<LogLine> log_lines_;
  SecondLaunch first_instance_;
  bool claimed_ = false;
  // A claim released for a restart, and its callback.
  bool released_ = false;
  SecondLaunch released_callback_;
  std::map<std::string, std::string, std::less<>> scheme_commands_;
  std::optional<std::string> registration_failure_;
  std::vector<std::string> launch_urls_;
  std::function<void(std::vector<std::string>)> url_handler_;
};

}  // namespace murmex::platform::sim
