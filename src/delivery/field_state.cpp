#include "delivery/field_state.h"

#include "common/unicode.h"
#include "text/field_markers.h"

namespace murmex::delivery {

namespace {

std::pair<platform::WindowHandle, platform::WindowHandle> focus_now(const AppHandle& app) {
  const auto& focus = *app.platform().window_focus;
  platform::WindowHandle window = focus.foreground_window();
  return {window, window != 0 ? focus.focused_control(window) : 0};
}

}  // namespace

void note_inserted_markers(const AppHandle& app, FieldState& state, std::string_view inserted) {
  auto [window, control] = focus_now(app);
  std::u32string chars;
  for (std::size_t pos = 0; pos < inserted.size();) chars.push_back(unicode::next_code_point(inserted, pos));
  auto markers = text::parse_field_markers(chars);
  std::lock_guard lock(state.inserted_mutex);
  auto& record = state.inserted;
  if (record.window != window || record.control != control) record = InsertedMarkers{window, control, {}};
  for (const auto& [start, end] : markers) {
    if (record.texts.size() >= kMaxInsertedMarkers) break;
    record.texts.push_back(chars.substr(start, end - start));
  }
}

std::vector<std::u32string> inserted_markers_here(const AppHandle& app, FieldState& state) {
  auto [window, control] = focus_now(app);
  std::lock_guard lock(state.inserted_mutex);
  if (window == 0 || state.inserted.window != window || state.inserted.control != control) return {};
  return state.inserted.texts;
}

void forget_inserted_markers(FieldState& state) {
  std::lock_guard lock(state.inserted_mutex);
  state.inserted = {};
}

}  // namespace murmex::delivery
