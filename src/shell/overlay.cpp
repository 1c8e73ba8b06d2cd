#include "shell/overlay.h"

#include "common/log.h"
#include "common/number_format.h"
#include "delivery/delivery_state.h"
#include "platform/desktop_shell.h"
#include "platform/shell_events.h"
#include "settings/overlay_placement.h"
#include "settings/portable.h"
#include "settings/settings_service.h"
#include "text/phrase_notice.h"

namespace murmex::shell {
namespace {

std::optional<std::filesystem::path> webview_data_dir() {
  if (auto portable = settings::portable_data_dir()) return *portable / "webview";
  return std::nullopt;
}

}  // namespace

platform::LogicalSize overlay_size(std::string_view state) {
  if (state == "error") return {368, 196};
  if (state == "streaming") return {368, 160};
  return {272, 68};
}

void RecordingOverlay::use_delivery_state(std::shared_ptr<delivery::DeliveryState> state) {
  std::lock_guard lock(delivery_mutex_);
  delivery_ = std::move(state);
}

std::shared_ptr<delivery::DeliveryState> RecordingOverlay::delivery_state() const {
  std::lock_guard lock(delivery_mutex_);
  return delivery_;
}

bool RecordingOverlay::style_is_none() const {
  return settings::get_settings(app_).overlay_style == settings::OverlayStyle::None;
}

void RecordingOverlay::show(std::string_view state) {
  if (style_is_none()) return;
  if (state != "hint") hint_active_.store(false);
  show_generation_.fetch_add(1);
  // A notice left from an earlier dictation must not hold this one's overlay.
  if (state == "recording" || state == "streaming") {
    if (auto delivery = delivery_state()) delivery->phrase_notice.last_field_notice_ms.store(0);
  }
  const auto size = overlay_size(state);
  auto& windows = *app_.platform().windows;
  if (!windows.has_window(kRecordingOverlayLabel)) return;

  // Each step is timed: showing the overlay lies between the hotkey and the recording.
  auto mark = app_.clock().now();
  (void)windows.set_window_size(kRecordingOverlayLabel, size);
  const auto set_size = elapsed_since(app_, mark);
  mark = app_.clock().now();
  const auto position = compute_position(size.width, size.height);
  const auto pos_calc = elapsed_since(app_, mark);
  mark = app_.clock().now();
  if (position) (void)windows.set_window_position(kRecordingOverlayLabel, *position);
  const auto set_pos = position ? elapsed_since(app_, mark) : Clock::Duration::zero();
  mark = app_.clock().now();
  (void)windows.show_window(kRecordingOverlayLabel);
  const auto show = elapsed_since(app_, mark);

  (void)app_.platform().event_loop->post([windows = app_.platform().windows] {
    (void)windows->raise_topmost(kRecordingOverlayLabel);
  });
  // Logged before the page is told, so the record of the window's steps
  // always comes ahead of whatever the page does on the event.
  LOG_DEBUG(kOverlayLogTarget, "overlay '{}': set_size={} pos_calc={} set_pos={} show={}", state,
            format_duration(set_size), format_duration(pos_calc), format_duration(set_pos), format_duration(show));
  (void)platform::emit(*app_.platform().events, platform::ShowOverlayEvent{std::string(state)});
}

void RecordingOverlay::hide() {
  if (!app_.platform().windows->has_window(kRecordingOverlayLabel)) return;
  (void)platform::emit(*app_.platform().events, platform::HideOverlayEvent{});
  // The overlay may come back within the fade (a new dictation): that show
  // owns the window, and the fade of the old card must not take it away.
  const auto generation = show_generation_.load();
  app_.clock().schedule(kOverlayFade, [self = weak_from_this(), windows = app_.platform().windows, generation] {
    auto overlay = self.lock();
    if (overlay && overlay->show_generation_.load() == generation) (void)windows->hide_window(kRecordingOverlayLabel);
  });
}

void RecordingOverlay::show_hint(OverlayHint hint, std::uint64_t duration_ms) {
  auto& windows = *app_.platform().windows;
  if (!windows.has_window(kRecordingOverlayLabel)) return;
  if (style_is_none()) return;
  hint.ms = duration_ms;
  const auto generation = hint_generation_.fetch_add(1) + 1;
  auto visible = windows.is_window_visible(kRecordingOverlayLabel);
  const bool over_dictation = visible.ok() && *visible && !hint_active_.load();
  if (!over_dictation) {
    hint_active_.store(true);
    show("hint");
  }
  (void)platform::emit(*app_.platform().events, hint);
  if (over_dictation) return;
  app_.clock().schedule(std::chrono::milliseconds(duration_ms), [self = weak_from_this(), generation] {
    auto overlay = self.lock();
    if (!overlay || overlay->hint_generation_.load() != generation) return;
    if (overlay->hint_active_.exchange(false)) overlay->hide();
  });
}

std::optional<platform::LogicalPosition> RecordingOverlay::compute_position(double width, double height) const {
  auto monitor = monitor_under_cursor();
  if (!monitor) return std::nullopt;
  return settings::overlay_position_on(*monitor, settings::get_settings(app_).overlay_position, width, height);
}

std::optional<platform::Monitor> RecordingOverlay::monitor_under_cursor() const {
  const auto& windows = *app_.platform().windows;
  if (auto p = cursor_position()) {
    for (const auto& m : windows.monitors()) {
      const bool inside_x = p->x >= m.x && p->x < static_cast<std::int64_t>(m.x) + m.width;
      const bool inside_y = p->y >= m.y && p->y < static_cast<std::int64_t>(m.y) + m.height;
      if (inside_x && inside_y) return m;
    }
  }
  return windows.primary_monitor();
}

std::optional<platform::CursorPoint> RecordingOverlay::cursor_position() const {
  auto delivery = delivery_state();
  if (!delivery) return std::nullopt;
  auto session = delivery->input_synthesis.lock();
  if (!session) return std::nullopt;
  return app_.platform().windows->cursor_position();
}

namespace {

// What both overlays share: frameless, transparent, without a taskbar entry,
// neither resized nor closed by the user, and their web data beside the main
// window's in portable mode.
platform::WindowOptions overlay_window(std::string label, std::string page, std::string title,
                                       platform::LogicalSize size) {
  platform::WindowOptions options;
  options.label = std::move(label);
  options.page = std::move(page);
  options.title = std::move(title);
  options.inner_size = size;
  options.visible = false;
  options.decorations = false;
  options.shadow = false;
  options.transparent = true;
  options.skip_taskbar = true;
  options.resizable = options.minimizable = options.maximizable = options.closable = false;
  options.data_directory = webview_data_dir();
  return options;
}

}  // namespace

void create_recording_overlay(const AppHandle& app, const RecordingOverlay& overlay) {
  if (!overlay.compute_position(272, 68)) {
    LOG_DEBUG(kOverlayLogTarget, "Failed to determine overlay position, not creating overlay window");
    return;
  }
  auto options = overlay_window(kRecordingOverlayLabel, "src/overlay/index.html", "Recording", {272, 68});
  // Above every window, and clicks never take the focus from the field being dictated into.
  options.always_on_top = true;
  options.focused = false;
  options.focusable = false;
  options.accept_first_mouse = true;
  if (auto created = app.platform().windows->create_window(options); !created) {
    LOG_DEBUG(kOverlayLogTarget, "Failed to create recording overlay window: {}", created.error());
  } else {
    LOG_DEBUG(kOverlayLogTarget, "Recording overlay window created successfully (hidden)");
  }
}

void create_review_overlay(const AppHandle& app) {
  auto options = overlay_window(kReviewOverlayLabel, "src/overlay/review/index.html", "Review", {420, 340});
  if (auto created = app.platform().windows->create_window(options); !created) {
    LOG_ERROR(kOverlayLogTarget, "Failed to create review overlay window: {}", created.error());
  } else {
    LOG_DEBUG(kOverlayLogTarget, "Review overlay window created successfully (hidden)");
  }
}

}  // namespace murmex::shell
