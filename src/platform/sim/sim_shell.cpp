#include "platform/sim/sim_shell.h"

#include <cstring>
#include <utility>

#include "platform/files.h"

namespace murmex::platform::sim {
namespace {

constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::uint64_t kMaxImageBytes = 16 * 1024 * 1024;

std::uint32_t big_endian_u32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

}  // namespace

Result<TrayImage> SimDesktopShell::load_image(const std::filesystem::path& path) const {
  auto bytes = read_outside_file(path, kMaxImageBytes);
  if (!bytes) return Error{bytes.error().message};
  const std::string& data = *bytes;
  // The signature, then the header chunk: length, "IHDR", width, height.
  if (data.size() < 24 || std::memcmp(data.data(), kPngSignature, sizeof kPngSignature) != 0 ||
      data.compare(12, 4, "IHDR") != 0)
    return make_error("'{}' is not a PNG image", path.string());
  TrayImage image;
  image.source = path;
  image.width = big_endian_u32(data, 16);
  image.height = big_endian_u32(data, 20);
  if (image.width == 0 || image.height == 0) return make_error("'{}' is not a PNG image", path.string());
  return image;
}

Status SimDesktopShell::tray_call(const char* what) {
  if (!tray_.created) return make_error("no tray icon to {}", what);
  if (tray_failure_) return Error{*tray_failure_};
  return {};
}

Status SimDesktopShell::create_tray(TrayOptions options) {
  std::lock_guard lock(mutex_);
  if (tray_.created) return Error{"the tray icon exists already"};
  if (tray_failure_) return Error{*tray_failure_};
  tray_.created = true;
  tray_.visible = true;
  tray_.icon = std::move(options.icon);
  tray_.tooltip = std::move(options.tooltip);
  tray_.menu_on_left_click = options.menu_on_left_click;
  menu_handler_ = std::move(options.on_menu_event);
  return {};
}

Status SimDesktopShell::set_tray_icon(TrayImage image) {
  std::lock_guard lock(mutex_);
  if (auto ok = tray_call("change"); !ok) return ok;
  tray_.icon = std::move(image);
  return {};
}

Status SimDesktopShell::set_tray_menu(Menu menu) {
  std::lock_guard lock(mutex_);
  if (auto ok = tray_call("give a menu"); !ok) return ok;
  tray_.menu = std::move(menu);
  ++tray_.menu_installs;
  menu_installed_.notify_all();
  return {};
}

bool SimDesktopShell::wait_for_menu_installs(std::size_t count, std::chrono::nanoseconds limit) const {
  std::unique_lock lock(mutex_);
  return menu_installed_.wait_for(lock, limit, [&] { return tray_.menu_installs >= count; });
}

Status SimDesktopShell::set_tray_tooltip(std::string tooltip) {
  std::lock_guard lock(mutex_);
  if (auto ok = tray_call("give a tooltip"); !ok) return ok;
  tray_.tooltip = std::move(tooltip);
  return {};
}

Status SimDesktopShell::set_tray_visible(bool visible) {
  std::lock_guard lock(mutex_);
  if (auto ok = tray_call(visible ? "show" : "hide"); !ok) return ok;
  tray_.visible = visible;
  return {};
}

SimDesktopShell::TrayState SimDesktopShell::tray() const {
  std::lock_guard lock(mutex_);
  return tray_;
}

bool SimDesktopShell::pick_menu_entry(std::string_view id) {
  std::function<void(std::string_view)> handler;
  {
    std::lock_guard lock(mutex_);
    if (!tray_.created || !menu_handler_) return false;
    handler = menu_handler_;
  }
  handler(id);
  return true;
}

void SimDesktopShell::fail_tray(std::optional<std::string> message) {
  std::lock_guard lock(mutex_);
  tray_failure_ = std::move(message);
}

Status SimDesktopShell::post(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(job));
  loop_wake_.notify_all();
  return {};
}

int SimDesktopShell::run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      loop_wake_.wait(lock, [&] { return exit_code_.has_value() || !queue_.empty(); });
      if (exit_code_) return *exit_code_;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    job();
  }
}

void SimDesktopShell::request_exit(int code) {
  std::lock_guard lock(mutex_);
  if (!exit_code_) exit_code_ = code;
  loop_wake_.notify_all();
}

Status SimDesktopShell::send_log_line(std::string_view message, int level) {
  std::lock_guard lock(mutex_);
  log_lines_.push_back({std::string(message), level});
  return {};
}

std::size_t SimDesktopShell::run_posted() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> job;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return ran;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    job();
    ++ran;
  }
}

std::size_t SimDesktopShell::posted() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

std::optional<int> SimDesktopShell::exit_code() const {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

std::vector<SimDesktopShell::LogLine> SimDesktopShell::log_lines() const {
  std::lock_guard lock(mutex_);
  return log_lines_;
}

Result<bool> SimDesktopShell::claim(const std::vector<std::string>& args, const std::filesystem::path& working_dir,
                                    SecondLaunch on_second_launch) {
  SecondLaunch first;
  {
    std::lock_guard lock(mutex_);
    if (!claimed_) {
      claimed_ = true;
      first_instance_ = std::move(on_second_launch);
      return true;
    }
    first = first_instance_;
  }
  // Handed over like a real desktop does: posted to the running one's main
  // thread, whatever the thread of the launch; a loop that takes no more
  // work loses it.
  if (first) (void)post([first = std::move(first), args, working_dir] { first(args, working_dir); });
  return false;
}

void SimDesktopShell::release() {
  std::lock_guard lock(mutex_);
  if (!claimed_) return;
  claimed_ = false;
  released_ = true;
  released_callback_ = std::move(first_instance_);
  first_instance_ = nullptr;
}

Result<bool> SimDesktopShell::resume() {
  std::lock_guard lock(mutex_);
  if (!released_) return true;
  released_ = false;
  if (claimed_) return false;
  claimed_ = true;
  first_instance_ = std::move(released_callback_);
  return true;
}

std::optional<std::string> SimDesktopShell::registered_command(std::string_view scheme) const {
  std::lock_guard lock(mutex_);
  const auto found = scheme_commands_.find(scheme);
  if (found == scheme_commands_.end()) return std::nullopt;
  return found->second;
}

Status SimDesktopShell::register_scheme(std::string_view scheme, const std::filesystem::path& program) {
  std::lock_guard lock(mutex_);
  if (registration_failure_) return Error{*registration_failure_};
  scheme_commands_.insert_or_assign(std::string(scheme), "\"" + program.string() + "\" \"%1\"");
  return {};
}

void SimDesktopShell::set_registered_command(std::string_view scheme, std::optional<std::string> command) {
  std::lock_guard lock(mutex_);
  if (command)
    scheme_commands_.insert_or_assign(std::string(scheme), std::move(*command));
  else
    scheme_commands_.erase(std::string(scheme));
}

void SimDesktopShell::fail_registration(std::optional<std::string> message) {
  std::lock_guard lock(mutex_);
  registration_failure_ = std::move(message);
}

Result<std::vector<std::string>> SimDesktopShell::launch_urls() const {
  std::lock_guard lock(mutex_);
  return launch_urls_;
}

void SimDesktopShell::on_open_urls(std::function<void(std::vector<std::string>)> handler) {
  std::lock_guard lock(mutex_);
  url_handler_ = std::move(handler);
}

void SimDesktopShell::set_launch_urls(std::vector<std::string> urls) {
  std::lock_guard lock(mutex_);
  launch_urls_ = std::move(urls);
}

bool SimDesktopShell::open_urls(std::vector<std::string> urls) {
  std::function<void(std::vector<std::string>)> handler;
  {
    std::lock_guard lock(mutex_);
    handler = url_handler_;
  }
  if (!handler) return false;
  handler(std::move(urls));
  return true;
}

}  // namespace murmex::platform::sim
