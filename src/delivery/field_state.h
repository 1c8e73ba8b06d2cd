// What field navigation keeps across the process, in the delivery state: the
// accessibility worker, the field markers the program inserted into the
// focused control, and the shell's overlay hint.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app_context/app_handle.h"
#include "delivery/uia_worker.h"
#include "platform/window_focus.h"

namespace murmex::delivery {

// The field markers the program inserted into one control, so clearing
// through the accessibility tree removes those and leaves the user's own
// bracketed text ("[sic]", "[1]") alone.
struct InsertedMarkers {
  platform::WindowHandle window = 0;
  platform::WindowHandle control = 0;
  std::vector<std::u32string> texts;  // in insertion order, at most kMaxInsertedMarkers
};
inline constexpr std::size_t kMaxInsertedMarkers = 200;

struct FieldState {
  explicit FieldState(const AppHandle& app) : uia(app.platform().ui_automation, app.clock_ptr()) {}
  UiaWorker uia;
  std::mutex inserted_mutex;
  InsertedMarkers inserted;
  // Shows the recording overlay's hint (key, display time); set by the shell.
  std::function<void(std::string_view key, std::uint32_t ms)> overlay_hint;
};

// After a non-empty insertion into the focused control: notes its markers,
// added to those of earlier insertions into the same window and control.
void note_inserted_markers(const AppHandle& app, FieldState& state, std::string_view inserted);
// The marker texts inserted into the control focused now; empty for another.
std::vector<std::u32string> inserted_markers_here(const AppHandle& app, FieldState& state);
void forget_inserted_markers(FieldState& state);

}  // namespace murmex::delivery
